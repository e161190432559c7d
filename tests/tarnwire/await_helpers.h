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

using testing_support::finish;
using testing_support::follow;
using testing_support::Outcome;
using testing_support::start;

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
