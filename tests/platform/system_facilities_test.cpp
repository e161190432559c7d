// The system's own browser opener and folders, on this machine, with the environment they read
// (PATH, BROWSER, HOME) pointed at folders of the test's own.
#include "platform/url_opener.h"
#include "platform/user_folders.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace pennawick;
using testing_support::waitUntil;

namespace {

// An environment variable set (or removed, for a null value) while the guard lives.
class EnvVar {
public:
    EnvVar(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)) {
        m_old = qgetenv(name);
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~EnvVar() {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Every message logged while it lives, in place of the handler in force.
using LogCapture = testing_support::CategoryLog;

// What the process writes to its standard error (fd 2) while it lives, which started programs
// inherit.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
        ::dup2(::fileno(f), 2);
        std::fclose(f);
    }
    ~StderrCapture() { restore(); }
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QString text() const {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString m_path;
    int m_saved = -1;
};

const char kToken[] = "Zq8rT2mVx9LkP4wN7bC1dF6gH3jK5sA0eY8uI2oR4tW";

QUrl checkoutLink() {
    return QUrl(QStringLiteral("http://127.0.0.1:45123/checkout/uid-1/topup-1?token=") + QLatin1String(kToken));
}

class BrowserOpener : public ::testing::Test {
protected:
    // A PATH with only the test's folder on it, and no browser named by the environment.
    QTemporaryDir bin;
    EnvVar path{"PATH", QFile::encodeName(bin.path())};
    EnvVar defaultBrowser{"DEFAULT_BROWSER", QByteArray()};
    EnvVar browser{"BROWSER", QByteArray()};

    // A browser helper that writes the address it was given to a file and complains on its
    // output, as xdg-open does when it finds no browser of its own. It finds its own tools (mv) on
    // the system's folders, as the test's PATH holds only the helper.
    QString installHelper(const QString& name) {
        const QString script = bin.filePath(name);
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "PATH=/usr/bin:/bin\n"
                "echo \"" + name.toLatin1() + ": no method available for opening '$1'\" >&2\n"
                "echo \"opening $1\"\n"
                "printf '%s' \"$1\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return script + QStringLiteral(".args");
    }
};

TEST_F(BrowserOpener, WithoutABrowserNothingOpensAndNoLineShowsTheToken) {
    ASSERT_TRUE(url_opening::browserCommand().isEmpty());
    {
        LogCapture log;
        EXPECT_FALSE(UrlOpener::current().open(checkoutLink()));
        EXPECT_FALSE(log.text().contains(QLatin1String(kToken))) << log.text().toStdString();
        EXPECT_TRUE(log.text().contains(QStringLiteral("http://127.0.0.1:45123/…"))) << log.text().toStdString();
    }
    {
        // Through Qt's opener (the other platforms' way): its own complaint, without the address.
        LogCapture log;
        EXPECT_FALSE(url_opening::openThroughQt(checkoutLink()));
        EXPECT_FALSE(log.text().contains(QLatin1String(kToken))) << log.text().toStdString();
        EXPECT_FALSE(log.text().contains(QLatin1String("/checkout/"))) << log.text().toStdString();
    }
}

TEST_F(BrowserOpener, TheBrowserGetsTheWholeAddressAndItsOutputIsDropped) {
    const QString args = installHelper(QStringLiteral("xdg-open"));
    StderrCapture stderrText(bin.filePath(QStringLiteral("stderr.txt")));
    LogCapture log;
    EXPECT_TRUE(UrlOpener::current().open(checkoutLink()));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(args); }, 10000));
    stderrText.restore();
    QFile given(args);
    ASSERT_TRUE(given.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(given.readAll()), checkoutLink().toString(QUrl::FullyEncoded));
    EXPECT_FALSE(stderrText.text().contains(QLatin1String(kToken))) << stderrText.text().toStdString();
    EXPECT_FALSE(log.text().contains(QLatin1String(kToken))) << log.text().toStdString();
}

TEST_F(BrowserOpener, TheBrowserVariableServesWhenThereIsNoXdgOpen) {
    const QString args = installHelper(QStringLiteral("my-browser"));
    EnvVar named{"BROWSER", QFile::encodeName(bin.filePath(QStringLiteral("my-browser")))};
    EXPECT_EQ(url_opening::browserCommand(), QStringList{bin.filePath(QStringLiteral("my-browser"))});
    EXPECT_TRUE(UrlOpener::current().open(checkoutLink()));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(args); }, 10000));
}

TEST_F(BrowserOpener, OnlyWebAddressesAreHandedOver) {
    installHelper(QStringLiteral("xdg-open"));
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "http:///nohost"}) {
        EXPECT_FALSE(UrlOpener::current().open(QUrl(QLatin1String(address)))) << address;
        EXPECT_FALSE(url_opening::openThroughQt(QUrl(QLatin1String(address)))) << address;
    }
}

TEST(LoggableAddress, IsTheSchemeAndHostOnly) {
    EXPECT_EQ(url_opening::loggable(checkoutLink()), QStringLiteral("http://127.0.0.1:45123/…"));
    EXPECT_EQ(url_opening::loggable(QUrl(QStringLiteral("https://user:pw@pay.example.com/s/abc#frag"))),
              QStringLiteral("https://pay.example.com/…"));
}

// The downloads folder the system names is made when it is missing, as a browser makes it.
class SystemFolders : public ::testing::Test {
protected:
    QTemporaryDir home;
    EnvVar homeVar{"HOME", QFile::encodeName(home.path())};
    EnvVar configHome{"XDG_CONFIG_HOME", QByteArray()};
    EnvVar downloadDir{"XDG_DOWNLOAD_DIR", QByteArray()};
    QString downloadsPath() const { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }
};

TEST_F(SystemFolders, AMissingDownloadsFolderIsMade) {
    const QString named = downloadsPath();
    ASSERT_TRUE(named.startsWith(home.path())) << named.toStdString();
    ASSERT_FALSE(QDir(named).exists());
    const auto downloads = UserFolders::current().downloads();
    ASSERT_TRUE(downloads.has_value());
    EXPECT_EQ(*downloads, named);
    EXPECT_TRUE(QDir(named).exists());
    // Asked again, the same folder.
    EXPECT_EQ(UserFolders::current().downloads(), named);
}

TEST_F(SystemFolders, ADownloadsFolderThatCannotBeMadeIsNone) {
    QFile blocker(downloadsPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(UserFolders::current().downloads().has_value());
}

TEST_F(SystemFolders, TheDocumentsFolderIsOnlyAnExistingOne) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(documents.startsWith(home.path())) << documents.toStdString();
    EXPECT_FALSE(UserFolders::current().documents().has_value());
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(UserFolders::current().documents(), documents);
}

}  // namespace
