// Command-line arguments and UTF-8 conversion, and the console at start.
#include "child_probes.h"
#include "utils.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace pennawick::host::testing {
namespace {

struct ArgumentCase {
    const char* name;
    const wchar_t* commandLine;
    std::vector<std::string> arguments;
};
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }


class CommandLineArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLineArguments, SplitByWindowsRulesWithoutTheProgramPath) {
    EXPECT_EQ(readCommandLineArguments(GetParam().commandLine), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Host, CommandLineArguments,
    ::testing::Values(
        ArgumentCase{"program_only", L"C:\\app\\pennawick.exe", {}},
        ArgumentCase{"quoted_blank_and_plain", L"pennawick.exe \"two words\" plain", {"two words", "plain"}},
        ArgumentCase{"quoted_program_path", L"\"C:\\Program Files\\pennawick.exe\" a", {"a"}},
        ArgumentCase{"escaped_quote", L"p.exe a\\\"b", {"a\"b"}},
        ArgumentCase{"backslashes_before_quote", L"p.exe \"c:\\dir\\\\\" x", {"c:\\dir\\", "x"}},
        ArgumentCase{"backslashes_not_before_quote", L"p.exe c:\\a\\\\b", {"c:\\a\\\\b"}},
        ArgumentCase{"empty_arguments", L"p.exe \"\" x \"\"", {"", "x", ""}},
        ArgumentCase{"japanese", L"p.exe \u65E5\u672C\u8A9E", {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}},
        ArgumentCase{"emoji", L"p.exe \U0001F600", {"\xF0\x9F\x98\x80"}},
        ArgumentCase{"invalid_utf16_is_empty", L"p.exe a\xD800 b", {"", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineArguments, TheProcessCommandLineGivesTheSameAsSplittingIt) {
    EXPECT_EQ(readCommandLineArguments(), readCommandLineArguments(GetCommandLineW()));
}

struct Utf8Case {
    const char* name;
    const wchar_t* utf16;
    std::string utf8;
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }


class ToUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ToUtf8, Converts) { EXPECT_EQ(toUtf8(GetParam().utf16), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(Host, ToUtf8,
                         ::testing::Values(Utf8Case{"null", nullptr, ""}, Utf8Case{"empty", L"", ""},
                                           Utf8Case{"ascii", L"plain", "plain"},
                                           Utf8Case{"accents", L"caf\u00E9", "caf\xC3\xA9"},
                                           Utf8Case{"surrogate_pair", L"\U0001F600!", "\xF0\x9F\x98\x80!"},
                                           Utf8Case{"lone_high_surrogate", L"ab\xD800", ""},
                                           Utf8Case{"lone_low_surrogate", L"\xDC00z", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Console, RedirectedOutputKeepsTheInheritedHandle) {
    const ChildResult child = runChild("--host-console-probe");
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_NE(child.output.find("kept 1"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("through iostream"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("through stderr"), std::string::npos) << child.output;
}

}  // namespace
}  // namespace pennawick::host::testing
