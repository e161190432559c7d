#pragma once
// JSON text to and from document values, keeping map key order and integers apart from doubles:
// a double is always written with a fraction (100.0), an integer without.
#include "core/value.h"

#include <QByteArray>

namespace pennawick::json {

// Compact JSON of the value. Null, booleans, numbers, text, maps and lists only: a timestamp, the
// server-timestamp marker or a non-finite number fails with AppException.
QByteArray encode(const Value& v);

// The value of a JSON text (any JSON value at the top). Text that is not JSON fails with
// FormatException carrying the decoder's message.
Value decode(const QByteArray& text);

}  // namespace pennawick::json
