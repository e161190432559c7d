#pragma once
// Following requests that may never complete: a hang fails the test instead of stalling the run.
#include "support/test_support.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwire_test {

template<typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<void> follow(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value.emplace(co_await task);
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

// The task's result or error, within `ms` milliseconds.
template<typename T>
T finish(QCoro::Task<T>&& task, int ms = 5000) {
    auto o = start(std::move(task));
    if (!testing_support::waitUntil([&] { return o->done; }, ms)) throw std::runtime_error("request did not complete");
    if (o->error) std::rethrow_exception(o->error);
    return std::move(*o->value);
}

inline std::string textOf(const std::exception_ptr& e) {
    if (!e) return "(no error)";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    }
}

template<typename T>
std::string errorOf(const std::shared_ptr<Outcome<T>>& o) {
    return textOf(o->error);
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

}  // namespace tarnwire_test
