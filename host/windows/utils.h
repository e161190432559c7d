#pragma once
// Console and command-line helpers of the host's start.
#include <string>
#include <vector>

namespace pennawick::host {

// Step one of the start: keeps standard output when the process inherited one (redirected to a
// file or pipe); else attaches to the parent's console, or opens a console of its own when there is
// none and a debugger is present.
void prepareConsole();

// Opens a console of its own and points the standard streams at it; nothing when none can be made.
void attachDebugConsole();

// The process's arguments after the program path, as UTF-8; empty when the command line cannot be
// split.
std::vector<std::string> readCommandLineArguments();
// The same for a given command line (its first argument is the program path).
std::vector<std::string> readCommandLineArguments(const wchar_t* commandLine);

// UTF-16 to UTF-8; null, empty and invalid UTF-16 give the empty text.
std::string toUtf8(const wchar_t* utf16);

}  // namespace pennawick::host
