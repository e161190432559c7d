#pragma once
// Reading record fields out of document maps. Each failed read throws TypeError naming the key.
#include "core/value.h"

#include <QDateTime>

#include <optional>

namespace pennawick {

class Clock;

namespace read {

// Strict: the stored value must already have the field's type; absent or null gives the default.
QString strictText(const ValueMap& m, const QString& key, const QString& def = QString());
qint64 strictInt(const ValueMap& m, const QString& key, qint64 def = 0);
bool strictBool(const ValueMap& m, const QString& key, bool def = false);
// Strict and required: the key must hold an integer; absent or null fails too.
qint64 strictIntRequired(const ValueMap& m, const QString& key);

// Lenient text: absent or null gives the default, any other value its text form; never fails.
QString text(const ValueMap& m, const QString& key, const QString& def = QString());

// Number: absent or null gives 0; any number is taken (to an integer by truncation toward zero);
// a non-number fails.
double numberAsDouble(const ValueMap& m, const QString& key);
qint64 numberAsInt(const ValueMap& m, const QString& key, qint64 def = 0);

// Time: absent or null gives the current time; any number is milliseconds since the epoch,
// truncated toward zero; a non-number, a non-finite number or one beyond ±8.64e15 ms fails.
QDateTime time(const ValueMap& m, const QString& key, const Clock& clock);
QDateTime time(const ValueMap& m, const QString& key);
// Optional time: as time, but absent or null gives none.
std::optional<QDateTime> optionalTime(const ValueMap& m, const QString& key);

// Milliseconds of a time as written back into a document: the floor of the instant.
qint64 toMillis(const QDateTime& dt);

// The error for a value of the wrong type.
[[noreturn]] void throwTypeError(const QString& key, const QString& expected, const Value& got);

}  // namespace read
}  // namespace pennawick
