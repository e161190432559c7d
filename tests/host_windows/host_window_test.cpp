// The host window with a stand-in view: start and end of a run, showing with the first frame, the
// messages it handles itself and those it hands to the view.
#include "host_plugins.h"
#include "host_window.h"
#include "run_host.h"
#include "stand_in_host_view.h"

#include <gtest/gtest.h>

namespace pennawick::host::testing {
namespace {

constexpr UINT kLoopMarker = WM_APP + 7;

RECT clientRectOf(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

RECT windowRectOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

bool takeMessage(UINT message, MSG* out = nullptr) {
    MSG m;
    const bool found = PeekMessageW(&m, nullptr, message, message, PM_REMOVE) != 0;
    if (found && out) *out = m;
    return found;
}

struct ExitCase {
    const char* name;
    StandInOptions options;
    int exitCode;
    bool loopRan;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }


class RunExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RunExit, GivesItsCodeAndRunsTheLoopOnlyForAWindow) {
    auto record = std::make_shared<StandInRecord>();
    // A thread message that only a running message loop takes off the queue.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kLoopMarker, 0, 0));
    EXPECT_EQ(runHost(StandInHostView::factory(GetParam().options, record)), GetParam().exitCode);
    EXPECT_EQ(!takeMessage(kLoopMarker), GetParam().loopRan);
    EXPECT_EQ(Win32Window::activeWindowCount(), 0);
    EXPECT_FALSE(Win32Window::windowClassRegistered());
}

INSTANTIATE_TEST_SUITE_P(
    Host, RunExit,
    ::testing::Values(ExitCase{"no_engine", {.engine = false}, 1, false},
                      ExitCase{"no_view", {.view = false}, 1, false},
                      ExitCase{"closed_after_first_frame", {.closeAfterFirstFrame = true}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostRun, PassesTheLogicalSizeScaledToTheViewAndDestroysItBeforeTheLoopEnds) {
    auto record = std::make_shared<StandInRecord>();
    ASSERT_EQ(runHost(StandInHostView::factory({.closeAfterFirstFrame = true}, record)), 0);
    EXPECT_TRUE(record->destroyed);
    EXPECT_EQ(record->framesReported, 1);
    EXPECT_GT(record->createdWidth, 0);
    EXPECT_GT(record->createdHeight, 0);
}

class HostWindowTest : public ::testing::Test {
protected:
    void open(StandInOptions options = {}) {
        window = std::make_unique<HostWindow>(EngineProject::fromDataFolder(L"data"),
                                              StandInHostView::factory(options, record));
        ASSERT_TRUE(window->openWindow(L"pennawick", {10, 10}, {640, 400}));
    }
    void openAndWaitForFirstFrame(StandInOptions options = {}) {
        open(options);
        ASSERT_TRUE(pumpUntil([&] { return record->framesReported > 0; }));
    }
    HWND hwnd() const { return window->windowHandle(); }

    std::shared_ptr<StandInRecord> record = std::make_shared<StandInRecord>();
    std::unique_ptr<HostWindow> window;
};

TEST_F(HostWindowTest, StaysHiddenUntilTheFirstFrameThenShows) {
    open();
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    ASSERT_TRUE(pumpUntil([&] { return record->framesReported > 0; }));
    EXPECT_FALSE(record->hostVisibleBeforeFirstFrame);
    EXPECT_TRUE(IsWindowVisible(hwnd()));
}

TEST_F(HostWindowTest, MakesTheViewItsOnlyChildFillingTheClientArea) {
    openAndWaitForFirstFrame();
    HWND content = window->contentHandle();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(GetParent(content), hwnd());
    EXPECT_EQ(GetWindow(content, GW_HWNDNEXT), nullptr);
    const RECT client = clientRectOf(hwnd());
    EXPECT_EQ(record->createdWidth, client.right);
    EXPECT_EQ(record->createdHeight, client.bottom);
    const RECT child = clientRectOf(content);
    EXPECT_EQ(child.right, client.right);
    EXPECT_EQ(child.bottom, client.bottom);
}

TEST_F(HostWindowTest, RegistersThePluginsInTheirFixedOrder) {
    openAndWaitForFirstFrame();
    window.reset();
    const std::vector<std::string> expected = {"document_store", "connectivity", "web_sign_in", "authentication",
                                               "backend_core",   "gallery",      "permissions", "url_opener"};
    EXPECT_EQ(record->registeredPlugins, expected);
}

TEST_F(HostWindowTest, ResizingTheWindowResizesTheViewToTheClientArea) {
    openAndWaitForFirstFrame();
    SetWindowPos(hwnd(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    const RECT client = clientRectOf(hwnd());
    const RECT child = clientRectOf(window->contentHandle());
    EXPECT_EQ(child.right, client.right);
    EXPECT_EQ(child.bottom, client.bottom);
    EXPECT_GT(client.right, 640);
}

TEST_F(HostWindowTest, DpiChangeTakesTheSuggestedRectangleWithoutActivating) {
    openAndWaitForFirstFrame();
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 100, 300, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    ASSERT_EQ(GetActiveWindow(), other);

    RECT suggested{40, 50, 40 + 1500, 50 + 900};
    EXPECT_EQ(SendMessageW(hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
    const RECT now = windowRectOf(hwnd());
    EXPECT_EQ(now.left, 40);
    EXPECT_EQ(now.top, 50);
    EXPECT_EQ(now.right - now.left, 1500);
    EXPECT_EQ(now.bottom - now.top, 900);
    EXPECT_EQ(GetActiveWindow(), other);
    // The view follows the new client area.
    EXPECT_EQ(clientRectOf(window->contentHandle()).right, clientRectOf(hwnd()).right);
    DestroyWindow(other);
}

TEST_F(HostWindowTest, DestroyingTheWindowPostsQuitWithCodeZeroAndDropsTheView) {
    openAndWaitForFirstFrame();
    window->setQuitWhenClosed(true);
    DestroyWindow(hwnd());
    MSG quit{};
    ASSERT_TRUE(takeMessage(WM_QUIT, &quit));
    EXPECT_EQ(quit.wParam, 0u);
    EXPECT_TRUE(record->destroyed);
    EXPECT_EQ(window->windowHandle(), nullptr);
    EXPECT_EQ(window->view(), nullptr);
}

TEST_F(HostWindowTest, DestroyingWithoutTheQuitFlagPostsNothing) {
    openAndWaitForFirstFrame();
    DestroyWindow(hwnd());
    EXPECT_FALSE(takeMessage(WM_QUIT));
}

TEST_F(HostWindowTest, KeepsTheWindowClassUntilTheLastWindowObjectIsGone) {
    openAndWaitForFirstFrame();
    EXPECT_TRUE(Win32Window::windowClassRegistered());
    EXPECT_EQ(Win32Window::activeWindowCount(), 1);
    DestroyWindow(hwnd());
    EXPECT_TRUE(Win32Window::windowClassRegistered());
    window.reset();
    EXPECT_EQ(Win32Window::activeWindowCount(), 0);
    EXPECT_FALSE(Win32Window::windowClassRegistered());
}

TEST_F(HostWindowTest, ReopeningReplacesTheWindowAndTheView) {
    openAndWaitForFirstFrame();
    HWND first = hwnd();
    ASSERT_TRUE(window->openWindow(L"pennawick", {20, 20}, {500, 300}));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(record->destroyed);
    EXPECT_NE(window->view(), nullptr);
    EXPECT_EQ(Win32Window::activeWindowCount(), 1);
}

TEST_F(HostWindowTest, TheViewsHookAnswersBeforeTheWindow) {
    openAndWaitForFirstFrame({.hookedMessage = WM_APP + 3, .hookResult = 4242});
    EXPECT_EQ(SendMessageW(hwnd(), WM_APP + 3, 0, 0), 4242);
    // Not hooked: the window's own handling (default processing answers 0).
    EXPECT_EQ(SendMessageW(hwnd(), WM_APP + 4, 0, 0), 0);
}

TEST_F(HostWindowTest, AFontChangeReloadsTheSystemFonts) {
    openAndWaitForFirstFrame();
    SendMessageW(hwnd(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(record->fontReloads, 1);
}

TEST(HostPlugins, RegistrationListRecordsTheEightKeysInOrder) {
    PluginRegistry registry;
    registerHostPlugins(registry);
    const std::vector<std::string> expected = {"document_store", "connectivity", "web_sign_in", "authentication",
                                               "backend_core",   "gallery",      "permissions", "url_opener"};
    EXPECT_EQ(registry.registeredKeys(), expected);
}

}  // namespace
}  // namespace pennawick::host::testing
