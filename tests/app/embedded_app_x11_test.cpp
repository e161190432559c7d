// The app embedded in a host window through its exports, on X11: the host is a plain X window made
// without Qt, as the Windows host makes its HWND; the Qt Quick window that the exports hand out is
// that window's child, and the first frame is reported once the host is on screen. Run under Xvfb
// (ctest does); without a display it skips.
#include "main.h"
#include "store_settings_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

void countFrame(void* context) { ++*static_cast<int*>(context); }

// The native parent of an X window, or 0.
xcb_window_t parentOf(xcb_connection_t* connection, xcb_window_t window) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    return tree ? tree->parent : 0;
}

TEST(EmbeddedAppOnX11, TheQuickWindowIsAChildOfTheHostWindowAndReportsItsFirstFrame) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    const xcb_window_t host = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, host, screen->root, 10, 10, 800, 600, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, host);
    xcb_flush(connection);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(useStoreIn(dir));

    const char* args[] = {nullptr};
    ASSERT_EQ(pennawick_app_create("pennawick", 0, args, host), 0);
    const auto view = static_cast<xcb_window_t>(pennawick_app_window_handle());
    ASSERT_NE(view, 0u);
    EXPECT_NE(view, host);

    int frames = 0;
    pennawick_app_request_frame(countFrame, &frames);
    QElapsedTimer waited;
    waited.start();
    while (frames == 0 && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(frames, 1);
    // Asked of the X server itself, not of Qt.
    EXPECT_EQ(parentOf(connection, view), host);

    pennawick_app_destroy();
    xcb_destroy_window(connection, host);
    xcb_disconnect(connection);
}

}  // namespace
