/*
 * Reads typed record fields out of document maps. Each reader first asks present, so an absent key
 * and a stored null both take the default path. It then checks the stored type and, on a mismatch,
 * throws through throwTypeError with the key, the expected type and the value. Time readers share
 * timeFrom, which takes integer or double milliseconds and bounds them to ±kMaxMillis.
 */
#include "core/value_read.h"

#include "core/clock.h"
#include "core/errors.h"

#include <cmath>

namespace pennawick::read {

namespace {
constexpr double kMaxMillis = 8640000000000000.0;

// Absent and null collapse to nullptr here, so every caller tests one condition for "use the
// default".
const Value* present(const ValueMap& m, const QString& key) {
    const Value* v = m.find(key);
    return (v && !v->isNull()) ? v : nullptr;
}

QDateTime timeFrom(const QString& key, const Value& v) {
    qint64 ms = 0;
    if (v.isInteger()) {
        ms = v.toInteger();
        // Integers are compared without a double conversion; 8640000000000001 fails, while exactly
        // 8640000000000000 passes.
        if (ms > static_cast<qint64>(kMaxMillis) || ms < -static_cast<qint64>(kMaxMillis))
            throwTypeError(key, QStringLiteral("a time within ±8640000000000000 ms"), v);
    } else if (v.isDouble()) {
        // Truncation goes toward zero: -1.7 gives -1 and 2.9 gives 2. NaN and infinities fail the
        // check below, so the later cast never leaves the qint64 range.
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || std::fabs(d) > kMaxMillis)
            throwTypeError(key, QStringLiteral("a finite time within ±8640000000000000 ms"), v);
        ms = static_cast<qint64>(d);
    } else {
        throwTypeError(key, QStringLiteral("a number of milliseconds"), v);
    }
    return QDateTime::fromMSecsSinceEpoch(ms);
}
}  // namespace

void throwTypeError(const QString& key, const QString& expected, const Value& got) {
    QString shown = got.textForm();
    // Long text forms are cut to 57 characters plus "...", keeping the shown part at 60
    // characters.
    if (shown.size() > 60) shown = shown.left(57) + QStringLiteral("...");
    throw TypeError(QStringLiteral("Invalid value for \"%1\": expected %2, got %3 (%4)")
                        .arg(key, expected, got.typeName(), shown));
}

QString strictText(const ValueMap& m, const QString& key, const QString& def) {
    const Value* v = present(m, key);
    if (!v) return def;
    if (!v->isString()) throwTypeError(key, QStringLiteral("String"), *v);
    return v->toString();
}

qint64 strictInt(const ValueMap& m, const QString& key, qint64 def) {
    const Value* v = present(m, key);
    if (!v) return def;
    if (!v->isInteger()) throwTypeError(key, QStringLiteral("int"), *v);
    return v->toInteger();
}

qint64 strictIntRequired(const ValueMap& m, const QString& key) {
    // find rather than present, so a stored null fails here as well; when the key is absent the
    // error reports a default Value.
    const Value* v = m.find(key);
    if (!v || !v->isInteger()) throwTypeError(key, QStringLiteral("int"), v ? *v : Value());
    return v->toInteger();
}

bool strictBool(const ValueMap& m, const QString& key, bool def) {
    const Value* v = present(m, key);
    if (!v) return def;
    if (!v->isBool()) throwTypeError(key, QStringLiteral("bool"), *v);
    return v->toBool();
}

QString text(const ValueMap& m, const QString& key, const QString& def) {
    const Value* v = present(m, key);
    return v ? v->textForm() : def;
}

double numberAsDouble(const ValueMap& m, const QString& key) {
    const Value* v = present(m, key);
    if (!v) return 0.0;
    if (!v->isNumber()) throwTypeError(key, QStringLiteral("num"), *v);
    return v->toDouble();
}

qint64 numberAsInt(const ValueMap& m, const QString& key, qint64 def) {
    const Value* v = present(m, key);
    if (!v) return def;
    if (v->isInteger()) return v->toInteger();
    if (!v->isDouble()) throwTypeError(key, QStringLiteral("num"), *v);
    // The range test is written negated so NaN also fails. The upper bound is exclusive because
    // 2^63 does not fit in qint64; 1e19 fails, and -2.5 gives -2.
    const double d = std::trunc(v->toDouble());
    // Outside the 64-bit range (or NaN) there is no whole number to give.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throwTypeError(key, QStringLiteral("a number with an integer value"), *v);
    return static_cast<qint64>(d);
}

QDateTime time(const ValueMap& m, const QString& key, const Clock& clock) {
    const Value* v = present(m, key);
    // Absent or null takes the given clock's now instead of failing.
    if (!v) return clock.now();
    return timeFrom(key, *v);
}

QDateTime time(const ValueMap& m, const QString& key) { return time(m, key, Clock::system()); }

std::optional<QDateTime> optionalTime(const ValueMap& m, const QString& key) {
    const Value* v = present(m, key);
    if (!v) return std::nullopt;
    return timeFrom(key, *v);
}

qint64 toMillis(const QDateTime& dt) { return dt.toMSecsSinceEpoch(); }

}  // namespace pennawick::read
