/*
 * Checks that the four Inter font files sit under a "fonts" folder in an "assets" directory whose
 * parent also holds app.so. It also checks that loading them registers the Inter family and makes
 * it the application font, and that a second load returns the same family list.
 */
#include "theme/app_fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace pennawick {
namespace {

TEST(AppFonts, InterComesFromTheAssetFolderBesideTheAppModule) {
    const QString assets = appAssetsDir();
    ASSERT_FALSE(assets.isEmpty());
    EXPECT_EQ(QFileInfo(assets).fileName(), "assets");
    EXPECT_TRUE(QFileInfo::exists(assets + "/../app.so"));
    // Each missing file is named in the failure message, so one run reports every absent weight.
    for (const char* file : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf"}) {
        EXPECT_TRUE(QFileInfo::exists(assets + "/fonts/" + file)) << file;
    }
    const QStringList families = loadAppFonts();
    EXPECT_TRUE(families.contains("Inter")) << families.join(", ").toStdString();
    EXPECT_EQ(QGuiApplication::font().family(), "Inter");
    // Loading twice adds nothing.
    EXPECT_EQ(loadAppFonts(), families);
}

}  // namespace
}  // namespace pennawick
