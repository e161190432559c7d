// Linux start of the program: loads data/app.so from beside the executable and hands it the
// command-line arguments after the program name.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string executableDir(const char* argv0) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

using EntryPoint = int (*)(const char* programPath, int argc, const char* const* argv);

}  // namespace

int main(int argc, char** argv) {
    const std::string libPath = executableDir(argv[0]) + "/data/app.so";
    void* lib = ::dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "pennawick: cannot load %s: %s\n", libPath.c_str(), ::dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<EntryPoint>(::dlsym(lib, "pennawick_app_main"));
    if (!entry) {
        std::fprintf(stderr, "pennawick: %s has no entry point\n", libPath.c_str());
        return 1;
    }
    std::vector<const char*> args(argv + 1, argv + argc);
    args.push_back(nullptr);
    return entry(argv[0], argc - 1, args.data());
}
