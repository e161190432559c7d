#pragma once
// Shared pieces of the router service tests: a service on a manual clock pointed at the loopback
// router, the lines it writes to the router log, and the notices it shows.
#include "core/clock.h"
#include "core/errors.h"
#include "platform/toast.h"
#include "services/mikrotik_service.h"

#include "fakes/fake_router.h"
#include "support/test_support.h"

#include <QLoggingCategory>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

namespace router_test {

using namespace std::chrono_literals;
using fakes::FakeRouter;

using testing_support::finish;
using testing_support::follow;
using testing_support::Outcome;
using testing_support::start;

inline std::string textOf(const std::exception_ptr& e) {
    return e ? pennawick::errorText(e).toStdString() : std::string("(no error)");
}

// The text form of the error the task fails with.
template<typename T>
std::string errorOf(QCoro::Task<T>&& task) {
    try {
        finish(std::move(task));
    } catch (...) {
        return textOf(std::current_exception());
    }
    return "(no error)";
}

class RecordingToast : public pennawick::Toast {
public:
    void show(const pennawick::ToastRequest& request) override { requests.append(request); }
    QList<pennawick::ToastRequest> requests;
};

// Lines written to the "pennawick.router" category while it lives.
class RouterLog {
public:
    RouterLog() {
        lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("pennawick.router.debug=true"));
        m_previous = qInstallMessageHandler(&RouterLog::handle);
    }
    ~RouterLog() { qInstallMessageHandler(m_previous); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    static bool has(const QString& line) { return lines().contains(line); }
    static bool anyStartsWith(const QString& prefix) {
        for (const QString& l : lines())
            if (l.startsWith(prefix)) return true;
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category && QLatin1String(context.category) == QLatin1String("pennawick.router")) lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

// A service on a manual clock, set to the loopback router ("admin" / "secret").
class RouterServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(router.listen());
        pennawick::Toast::setCurrent(&toast);
        apply();
    }
    void TearDown() override { pennawick::Toast::setCurrent(nullptr); }

    bool apply(const QString& password = QStringLiteral("secret"), const QString& user = QStringLiteral("admin")) {
        return service._applyConnectionSettings(router.host(), password, router.port(), user);
    }
    // Logs the kept client in and forgets what the router received so far.
    void connectKept() {
        ASSERT_TRUE(finish(service.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin"))));
        router.clearReceived();
    }
    QString where() const { return router.host() + QLatin1Char(':') + QString::number(router.port()); }

    // Every sentence the router received with this command word.
    QList<QStringList> sentencesOf(const QString& command) const {
        QList<QStringList> out;
        for (const QStringList& s : router.received())
            if (s.value(0) == command) out.append(s);
        return out;
    }
    bool routerSawAllClosedBut(int open) {
        return testing_support::waitUntil([&] { return router.openConnectionCount() == open; });
    }

    static QByteArray trap(const QStringList& sentence, const QString& message) {
        QStringList t{QStringLiteral("!trap")};
        if (!message.isNull()) t << QStringLiteral("=message=") + message;
        QStringList done{QStringLiteral("!done")};
        if (const auto tag = FakeRouter::tagOf(sentence)) {
            t << QStringLiteral(".tag=") + *tag;
            done << QStringLiteral(".tag=") + *tag;
        }
        return FakeRouter::encode({t, done});
    }
    // A responder answer that sends nothing: the router stalls on that sentence only.
    static QByteArray silence() { return QByteArray(""); }

    RouterLog log;
    RecordingToast toast;
    FakeRouter router;
    pennawick::ManualClock clock{1'700'000'000'000, 0};
    pennawick::MikrotikService service{&clock};
};

}  // namespace router_test
