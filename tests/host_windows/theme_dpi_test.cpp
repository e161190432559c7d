// The two system settings the window follows: the light or dark app theme for its title bar, and
// the monitor's DPI for its placement. Both change user registry values, so ctest runs them alone.
#include "child_probes.h"
#include "host_window.h"
#include "registry_value.h"
#include "stand_in_host_view.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace pennawick::host::testing {
namespace {

constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::unique_ptr<HostWindow> openHostWindow(std::shared_ptr<StandInRecord> record) {
    auto window = std::make_unique<HostWindow>(EngineProject::fromDataFolder(L"data"),
                                               StandInHostView::factory({}, std::move(record)));
    if (!window->openWindow(L"pennawick", {10, 10}, {640, 400})) return nullptr;
    return window;
}

struct ThemeCase {
    const char* name;
    std::optional<DWORD> appsUseLightTheme;
    std::optional<BOOL> darkMode;
};
void PrintTo(const ThemeCase& c, std::ostream* os) { *os << c.name; }


class TitleBarTheme : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(TitleBarTheme, FollowsTheAppThemeSetting) {
    ScopedUserDword setting(kPersonalize, L"AppsUseLightTheme", GetParam().appsUseLightTheme);
    auto window = openHostWindow(std::make_shared<StandInRecord>());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->titleBarDarkMode(), GetParam().darkMode);
}

INSTANTIATE_TEST_SUITE_P(Host, TitleBarTheme,
                         ::testing::Values(ThemeCase{"dark", 0, TRUE}, ThemeCase{"light", 1, FALSE},
                                           ThemeCase{"other_values_are_light", 2, FALSE},
                                           ThemeCase{"absent_leaves_it_alone", std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TitleBarThemeChange, AColourisationMessageAppliesTheNewSetting) {
    ScopedUserDword setting(kPersonalize, L"AppsUseLightTheme", 1);
    auto window = openHostWindow(std::make_shared<StandInRecord>());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->titleBarDarkMode(), std::optional<BOOL>(FALSE));
    setting.write(0);
    EXPECT_EQ(window->titleBarDarkMode(), std::optional<BOOL>(FALSE));
    EXPECT_EQ(SendMessageW(window->windowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
    EXPECT_EQ(window->titleBarDarkMode(), std::optional<BOOL>(TRUE));
}

struct DpiCase {
    DWORD logPixels;
    long x, y, width, height;
};
void PrintTo(const DpiCase& c, std::ostream* os) { *os << "LogPixels " << c.logPixels; }


class WindowDpi : public ::testing::TestWithParam<DpiCase> {};

// The DPI is read when a process starts: each case opens the window in a child process.
TEST_P(WindowDpi, ScalesOriginAndSizeByTheMonitorsDpi) {
    const DpiCase& c = GetParam();
    ScopedUserDword logPixels(L"Control Panel\\Desktop", L"LogPixels", c.logPixels);
    const ChildResult child = runChild("--host-dpi-probe");
    ASSERT_TRUE(child.started);
    ASSERT_EQ(child.exitCode, 0u) << child.output;
    unsigned dpi = 0;
    long x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(child.output.c_str(), "dpi %u window %ld %ld %ld %ld", &dpi, &x, &y, &width, &height), 5)
        << child.output;
    EXPECT_EQ(dpi, c.logPixels);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Host, WindowDpi,
                         ::testing::Values(DpiCase{96, 10, 10, 1280, 720}, DpiCase{120, 12, 12, 1600, 900},
                                           DpiCase{144, 15, 15, 1920, 1080}),
                         [](const auto& info) { return "dpi_" + std::to_string(info.param.logPixels); });

}  // namespace
}  // namespace pennawick::host::testing
