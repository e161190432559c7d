#include "main.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

TEST(AppStart, OpensTheMainWindowWithItsRootPage) {
    QQmlApplicationEngine engine;
    QString error;
    ASSERT_TRUE(pennawick::loadMainWindow(engine, &error)) << error.toStdString();
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "pennawick");
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 720);
    auto* page = window->findChild<QQuickItem*>("rootPage");
    ASSERT_NE(page, nullptr);
    auto* title = window->findChild<QObject*>("rootTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), "Pennawick");
}
