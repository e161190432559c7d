// GoogleTest main of the host tests. The same executable also runs as a child process for the
// cases that need a process of their own (a DPI read at start, inherited standard handles).
#include "child_probes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A crash must never pass: under wine a crashing process can exit with 0.
LONG WINAPI exitOnCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "Unhandled exception 0x%08lx\n", info->ExceptionRecord->ExceptionCode);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(exitOnCrash);
    if (argc >= 2) {
        for (const auto& probe : pennawick::host::testing::childProbes())
            if (std::strcmp(argv[1], probe.flag) == 0) return probe.run();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
