// The app as a host window embeds it: started without its event loop, its window handed out, a
// frame reported through the callback, then torn down. Its own executable: the app makes the one
// application object of the process.
#include "main.h"
#include "store_settings_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void countFrame(void* context) { ++*static_cast<int*>(context); }

TEST(EmbeddedApp, StartsWithoutItsLoopHandsOutItsWindowAndReportsAFrame) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(useStoreIn(dir));

    const char* args[] = {"--an-argument", nullptr};
    ASSERT_EQ(pennawick_app_create("pennawick", 1, args, 0), 0);
    // One run at a time.
    EXPECT_EQ(pennawick_app_create("pennawick", 1, args, 0), 1);
    EXPECT_NE(pennawick_app_window_handle(), 0u);

    int frames = 0;
    pennawick_app_request_frame(countFrame, &frames);
    QElapsedTimer waited;
    waited.start();
    while (frames == 0 && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(frames, 1);

    pennawick_app_destroy();
    EXPECT_EQ(pennawick_app_window_handle(), 0u);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
