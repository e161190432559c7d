#pragma once
// Helpers for tests that drive coroutines and the Qt event loop.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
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

}  // namespace testing_support
