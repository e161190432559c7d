// The program's own executable ended by a signal, as a session's logout, Ctrl+C or a closed
// terminal end it: it goes through its close (the store's log folded in and gone), and the next
// start does not take it for a crash. A program killed outright is taken for one, also when the
// store's path is a symbolic link (SQLite keeps its log beside the file the link leads to).
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

namespace {

constexpr int kWaitMs = 120'000;
const QByteArray kStoreOpen = "embedded store open:";
const QByteArray kUnclean = "not closed cleanly";

struct Case {
    const char* name;
    int signal;
    bool linked;
    bool closes;  // whether the program gets to close
};

class ProgramClose : public ::testing::TestWithParam<Case> {
protected:
    QTemporaryDir dir;
    QString real;       // the store file itself
    QString storePath;  // what the settings name

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("home"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("runtime"));
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        real = dir.filePath("data/store.sqlite");
        storePath = real;
        if (GetParam().linked) {
            // An empty file is a new store; the link leads to it.
            QFile f(real);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            storePath = dir.filePath("store-link.sqlite");
            ASSERT_TRUE(QFile::link(real, storePath));
        }
        QFile settings(dir.filePath("pennawick.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QByteArray("{\"store\": {\"path\": \"") + storePath.toUtf8() + "\"}}");
    }

    std::unique_ptr<QProcess> start() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PENNAWICK_SETTINGS", dir.filePath("pennawick.json"));
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("home/.local/share"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
        env.insert("XDG_CACHE_HOME", dir.filePath("home/.cache"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QT_LOGGING_RULES", "pennawick.*=true");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(PENNAWICK_EXECUTABLE), {});
        return p;
    }

    // Output until `line` has come (or the program ended, or the wait ran out).
    static QByteArray readUntil(QProcess& p, const QByteArray& line) {
        QByteArray out;
        QDeadlineTimer deadline(kWaitMs);
        while (!out.contains(line) && !deadline.hasExpired() && p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
            out += p.readAll();
        }
        return out + p.readAll();
    }

    static bool waitFor(const std::function<bool()>& done) {
        QDeadlineTimer deadline(kWaitMs);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(20);
        }
        return true;
    }
};

TEST_P(ProgramClose, ASignalEndsItThroughItsClose) {
    const Case& k = GetParam();
    const QString log = real + "-wal";
    {
        auto p = start();
        const QByteArray up = readUntil(*p, kStoreOpen);
        ASSERT_TRUE(up.contains(kStoreOpen)) << up.toStdString();
        EXPECT_FALSE(up.contains(kUnclean)) << up.toStdString();
        // Open in write-ahead mode: the log is there while the program has the store.
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(log); }));
        ASSERT_EQ(::kill(static_cast<pid_t>(p->processId()), k.signal), 0);
        ASSERT_TRUE(p->waitForFinished(kWaitMs));
        const QByteArray out = up + p->readAll();
        if (k.closes) {
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << out.toStdString();
            EXPECT_EQ(p->exitCode(), 0) << out.toStdString();
            EXPECT_TRUE(out.contains("End signal received: closing")) << out.toStdString();
            EXPECT_FALSE(QFileInfo::exists(log)) << "the store was not closed";
        } else {
            EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
            ASSERT_TRUE(QFileInfo::exists(log));
        }
        EXPECT_FALSE(QFileInfo::exists(storePath + "-wal")) << "a log beside the link";
    }
    auto next = start();
    const QByteArray again = readUntil(*next, kStoreOpen);
    ASSERT_TRUE(again.contains(kStoreOpen)) << again.toStdString();
    EXPECT_EQ(again.contains(kUnclean), !k.closes) << again.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(next->processId()), SIGTERM), 0);
    ASSERT_TRUE(next->waitForFinished(kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, ProgramClose,
    ::testing::Values(Case{"Term", SIGTERM, false, true}, Case{"Int", SIGINT, false, true},
                      Case{"Hup", SIGHUP, false, true}, Case{"TermThroughALink", SIGTERM, true, true},
                      Case{"KillThroughALink", SIGKILL, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
