#pragma once
// Readable values in test failure messages.
#include "core/value.h"

#include <ostream>

namespace pennawick {
inline void PrintTo(const Value& v, std::ostream* os) { *os << v.typeName().toStdString() << " " << v.textForm().toStdString(); }
inline void PrintTo(const ValueMap& m, std::ostream* os) { *os << Value(m).textForm().toStdString(); }
}  // namespace pennawick
