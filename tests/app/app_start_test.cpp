#include "main.h"

#include "core/install_settings.h"
#include "providers/app_provider.h"

#include <QFile>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>
#include <QStandardPaths>
#include <QTemporaryDir>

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

TEST(AppStart, TheStateObjectRunsOnTheEmbeddedStoreAndReachesQml) {
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    pennawick::InstallSettings settings(QJsonObject{{"store", QJsonObject{{"path", dir.filePath("store.sqlite")}}}});
    QString error;
    auto state = pennawick::createAppState(settings, &error);
    ASSERT_TRUE(state) << error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("store.sqlite")));

    QQmlApplicationEngine engine;
    pennawick::installAppProvider(state->provider.get());
    ASSERT_TRUE(pennawick::loadMainWindow(engine, &error)) << error.toStdString();
    QQmlComponent reader(&engine);
    reader.setData("import QtQml\nimport Pennawick\nQtObject { property QtObject provider: AppProvider }", QUrl());
    std::unique_ptr<QObject> probe(reader.create());
    ASSERT_TRUE(probe) << reader.errorString().toStdString();
    auto* fromQml = probe->property("provider").value<QObject*>();
    EXPECT_EQ(fromQml, state->provider.get());
    // Dark until a user's preferences say otherwise.
    EXPECT_TRUE(fromQml->property("darkMode").toBool());
    auto* title = engine.rootObjects().constFirst()->findChild<QObject*>("rootTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), "Pennawick");
}

TEST(AppStart, AStoreFileThatCannotBeOpenedIsReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile junk(dir.filePath("junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a store of this program, not even SQLite");
    junk.close();
    pennawick::InstallSettings settings(QJsonObject{{"store", QJsonObject{{"path", junk.fileName()}}}});
    QString error;
    EXPECT_EQ(pennawick::createAppState(settings, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}
