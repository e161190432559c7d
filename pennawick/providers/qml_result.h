#pragma once
// Results of the state object's operations as QML receives them: {"ok", "value", "error"}. A
// failure that would reach a C++ caller is caught here, so nothing escapes into the event loop.
#include "core/errors.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <type_traits>

namespace pennawick::qml_result {

template<typename T>
QVariant toVariant(const T& v) {
    return QVariant::fromValue(v);
}
template<typename T>
QVariant toVariant(const std::optional<T>& v) {
    return v ? toVariant(*v) : QVariant();
}
template<typename T>
QVariant toVariant(const QList<T>& list) {
    QVariantList out;
    out.reserve(list.size());
    for (const auto& x : list) out.append(toVariant(x));
    return out;
}

template<typename T>
QCoro::Task<QVariantMap> settle(QCoro::Task<T> task) {
    QVariantMap out;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            const T value = co_await task;
            out.insert(QStringLiteral("value"), toVariant(value));
        }
        out.insert(QStringLiteral("ok"), true);
    } catch (...) {
        out.insert(QStringLiteral("ok"), false);
        out.insert(QStringLiteral("error"), errorText(std::current_exception()));
    }
    co_return out;
}

}  // namespace pennawick::qml_result
