#pragma once
// Helpers for tests that drive coroutines and the Qt event loop.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QUrl>

#include <exception>
#include <functional>
#include <ctime>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include <ostream>

// Readable QString values in GoogleTest messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QUrl& u, std::ostream* os) { *os << u.toString().toStdString(); }
QT_END_NAMESPACE

namespace testing_support {

namespace detail {
template<typename T>
struct RunState {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
};
template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, RunState<T>* st) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            st->value.emplace(co_await task);
        }
    } catch (...) {
        st->error = std::current_exception();
    }
    st->done = true;
    st->loop.quit();
}
}  // namespace detail

// Runs the event loop until the task is done and gives its result, or throws its error.
template<typename T>
T run(QCoro::Task<T>&& task) {
    detail::RunState<T> st;
    detail::drive<T>(std::move(task), &st);
    if (!st.done) st.loop.exec();
    if (st.error) std::rethrow_exception(st.error);
    if constexpr (!std::is_void_v<T>) return std::move(*st.value);
}

// Spins the event loop until `done` holds or the time runs out; returns whether it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Following a task that may never complete, so a hang fails the test instead of stalling the run.
template<typename T>
struct Outcome {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<void> follow(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            out->value.emplace(co_await task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Starts following a task; its outcome fills in when it completes.
template<typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T>&& task) {
    auto out = std::make_shared<Outcome<T>>();
    follow<T>(std::move(task), out);
    return out;
}

// The task's result, or its error, within `ms` milliseconds.
template<typename T>
T finish(QCoro::Task<T>&& task, int ms = 10000) {
    auto o = start(std::move(task));
    if (!waitUntil([&] { return o->done; }, ms)) throw std::runtime_error("the call did not complete");
    if (o->error) std::rethrow_exception(o->error);
    if constexpr (!std::is_void_v<T>) return std::move(*o->value);
}

// Sets the process's local time zone (a TZ rule) for the life of the object, then restores it.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* tz) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~TimeZoneScope() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

// Spins the event loop for about `ms` milliseconds.
inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Source and build folders, for fixtures and built assets.
#ifndef PENNAWICK_SOURCE_DIR_DEFAULT
#define PENNAWICK_SOURCE_DIR_DEFAULT "."
#endif
#ifndef PENNAWICK_BINARY_DIR_DEFAULT
#define PENNAWICK_BINARY_DIR_DEFAULT "."
#endif
inline QString sourceDir() { return qEnvironmentVariable("PENNAWICK_SOURCE_DIR", QStringLiteral(PENNAWICK_SOURCE_DIR_DEFAULT)); }
inline QString binaryDir() { return qEnvironmentVariable("PENNAWICK_BINARY_DIR", QStringLiteral(PENNAWICK_BINARY_DIR_DEFAULT)); }

// Collects what is logged while it lives: one category's lines, the rest going on to the handler
// before it, or every line when no category is given. Stores log from their own threads.
class CategoryLog {
public:
    explicit CategoryLog(const char* category = nullptr) : m_category(category) {
        current() = this;
        m_previous = qInstallMessageHandler(&CategoryLog::handler);
    }
    ~CategoryLog() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    CategoryLog(const CategoryLog&) = delete;
    CategoryLog& operator=(const CategoryLog&) = delete;
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    bool contains(const QString& part) const {
        for (const QString& line : lines())
            if (line.contains(part)) return true;
        return false;
    }

private:
    static CategoryLog*& current() {
        static CategoryLog* c = nullptr;
        return c;
    }
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        CategoryLog* self = current();
        if (!self) return;
        if (!self->m_category || (ctx.category && qstrcmp(ctx.category, self->m_category) == 0)) {
            std::lock_guard lock(self->m_mutex);
            self->m_lines << msg;
        } else if (self->m_previous) {
            self->m_previous(type, ctx, msg);
        }
    }
    const char* m_category;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

}  // namespace testing_support
