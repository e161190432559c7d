#pragma once
// Child-process runs of the test executable, and the parent side that starts one.
#include <string>
#include <vector>

namespace pennawick::host::testing {

struct ChildProbe {
    const char* flag;
    int (*run)();
};
const std::vector<ChildProbe>& childProbes();

struct ChildResult {
    bool started = false;
    unsigned long exitCode = 0;
    std::string output;
};
// Runs this executable with the flag, its standard output and error redirected to a file.
ChildResult runChild(const char* flag);

// Runs the executable at path (beside this one) with no arguments and no window expected.
ChildResult runProgram(const std::wstring& path);

// The folder of the test executable.
std::wstring testFolder();

}  // namespace pennawick::host::testing
