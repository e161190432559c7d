/*
 * Implements Value's typed accessors, text form, equality and total ordering, together with an
 * insertion-ordered ValueMap and a double formatter. An accessor never fails on the wrong type: it
 * returns zero, empty text or a shared empty container. Maps and lists sit behind shared pointers
 * to const, so copies of a Value share their contents. compare() orders by a rank per type first,
 * then within the type, and textForm() uses formatDouble() for doubles.
 */
#include "core/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pennawick {

namespace {
// Static empties let toMap() and toList() return a reference on a type mismatch; that reference
// stays valid for the life of the program.
const ValueMap& emptyMap() {
    static const ValueMap m;
    return m;
}
const ValueList& emptyList() {
    static const ValueList l;
    return l;
}
// Order across types: null < bool < number < timestamp < string < list < map. Integer and double
// share a rank so that 1 and 1.5 compare by value, and a server timestamp ranks with timestamps.
int typeRank(Value::Type t) {
    switch (t) {
    case Value::Type::Null: return 0;
    case Value::Type::Bool: return 1;
    case Value::Type::Integer:
    case Value::Type::Double: return 2;
    case Value::Type::Timestamp: return 3;
    case Value::Type::ServerTimestamp: return 3;
    case Value::Type::String: return 4;
    case Value::Type::List: return 5;
    case Value::Type::Map: return 6;
    }
    return 7;
}
std::strong_ordering fromInt(int c) {
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}
}  // namespace

// Division truncates toward zero, so a negative remainder borrows a second. -1500 ms gives s=-1
// and rem=-500, then s=-2 and rem=500; nanos therefore stays within 0..999,999,999.
Timestamp Timestamp::fromMsecs(qint64 ms) {
    qint64 s = ms / 1000;
    qint64 rem = ms % 1000;
    if (rem < 0) {
        rem += 1000;
        --s;
    }
    return Timestamp{s, static_cast<qint32>(rem * 1000000)};
}

// Drops nanos below a millisecond; fromMsecs(-1500) converts back as -2000 + 500 = -1500.
qint64 Timestamp::toMsecs() const { return seconds * 1000 + nanos / 1000000; }

Value::Value(ValueMap m) : m_v(std::make_shared<const ValueMap>(std::move(m))) {}
Value::Value(ValueList l) : m_v(std::make_shared<const ValueList>(std::move(l))) {}

bool Value::toBool() const { return isBool() ? std::get<bool>(m_v) : false; }
qint64 Value::toInteger() const {
    if (isInteger()) return std::get<qint64>(m_v);
    return 0;
}
double Value::toDouble() const {
    if (isDouble()) return std::get<double>(m_v);
    if (isInteger()) return static_cast<double>(std::get<qint64>(m_v));
    return 0.0;
}
QString Value::toString() const { return isString() ? std::get<QString>(m_v) : QString(); }
Timestamp Value::toTimestamp() const { return isTimestamp() ? std::get<Timestamp>(m_v) : Timestamp{}; }
const ValueMap& Value::toMap() const {
    return isMap() ? *std::get<std::shared_ptr<const ValueMap>>(m_v) : emptyMap();
}
const ValueList& Value::toList() const {
    return isList() ? *std::get<std::shared_ptr<const ValueList>>(m_v) : emptyList();
}

QString Value::typeName() const {
    switch (type()) {
    case Type::Null: return QStringLiteral("Null");
    case Type::Bool: return QStringLiteral("bool");
    case Type::Integer: return QStringLiteral("int");
    case Type::Double: return QStringLiteral("double");
    case Type::String: return QStringLiteral("String");
    case Type::Timestamp: return QStringLiteral("Timestamp");
    case Type::Map: return QStringLiteral("Map");
    case Type::List: return QStringLiteral("List");
    case Type::ServerTimestamp: return QStringLiteral("FieldValue");
    }
    return QString();
}

// Strings are shown unquoted and map entries in insertion order, for example {a: 1, b: [true,
// 2.5]}.
QString Value::textForm() const {
    switch (type()) {
    case Type::Null: return QStringLiteral("null");
    case Type::Bool: return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer: return QString::number(toInteger());
    case Type::Double: return formatDouble(toDouble());
    case Type::String: return toString();
    case Type::Timestamp: {
        const auto t = toTimestamp();
        return QStringLiteral("Timestamp(seconds=%1, nanoseconds=%2)").arg(t.seconds).arg(t.nanos);
    }
    case Type::ServerTimestamp: return QStringLiteral("FieldValue.serverTimestamp()");
    case Type::List: {
        QStringList parts;
        for (const auto& v : toList()) parts << v.textForm();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::Map: {
        QStringList parts;
        for (const auto& [k, v] : toMap()) parts << k + QStringLiteral(": ") + v.textForm();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return QString();
}

// Unlike compare(), equality needs the same type: integer 1 and double 1.0 are unequal here,
// though compare() finds them equal. NaN equals NaN, and any two server timestamps are equal.
bool Value::operator==(const Value& other) const {
    if (type() != other.type()) return false;
    switch (type()) {
    case Type::Null:
    case Type::ServerTimestamp: return true;
    case Type::Bool: return toBool() == other.toBool();
    case Type::Integer: return toInteger() == other.toInteger();
    case Type::Double: {
        const double a = toDouble(), b = other.toDouble();
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    case Type::String: return toString() == other.toString();
    case Type::Timestamp: return toTimestamp() == other.toTimestamp();
    case Type::Map: return toMap() == other.toMap();
    case Type::List: return toList() == other.toList();
    }
    return false;
}

std::strong_ordering Value::compare(const Value& a, const Value& b) {
    const int ra = typeRank(a.type()), rb = typeRank(b.type());
    if (ra != rb) return ra <=> rb;
    switch (a.type()) {
    case Type::Null:
    case Type::ServerTimestamp: return std::strong_ordering::equal;
    case Type::Bool: return a.toBool() <=> b.toBool();
    case Type::Integer:
    case Type::Double: {
        if (a.isInteger() && b.isInteger()) return a.toInteger() <=> b.toInteger();
        // NaN sorts below every other number and equals another NaN, which keeps the order total.
        const bool an = a.isDouble() && std::isnan(a.toDouble());
        const bool bn = b.isDouble() && std::isnan(b.toDouble());
        if (an || bn) return an == bn ? std::strong_ordering::equal : an ? std::strong_ordering::less : std::strong_ordering::greater;
        // long double holds every 64-bit integer exactly, so mixed comparisons are exact.
        const long double x = a.isInteger() ? static_cast<long double>(a.toInteger()) : a.toDouble();
        const long double y = b.isInteger() ? static_cast<long double>(b.toInteger()) : b.toDouble();
        return x < y ? std::strong_ordering::less : x > y ? std::strong_ordering::greater : std::strong_ordering::equal;
    }
    case Type::Timestamp: return a.toTimestamp() <=> b.toTimestamp();
    case Type::String: {
        // Code point order, as the store sorts UTF-8 bytes.
        const QByteArray x = a.toString().toUtf8(), y = b.toString().toUtf8();
        // Compares the common prefix bytewise; when one string is a prefix of the other, the
        // shorter sorts first, so "ab" < "abc".
        const int c = std::memcmp(x.constData(), y.constData(), static_cast<size_t>(std::min(x.size(), y.size())));
        if (c != 0) return fromInt(c);
        return x.size() <=> y.size();
    }
    case Type::List: {
        const auto &x = a.toList(), &y = b.toList();
        // The first unequal pair of elements decides; otherwise the shorter list sorts first, so
        // [1, 2] < [1, 2, 0].
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            auto c = compare(x[i], y[i]);
            if (c != 0) return c;
        }
        return x.size() <=> y.size();
    }
    case Type::Map: {
        // Maps compare by their entries in key order.
        auto sorted = [](const ValueMap& m) {
            std::vector<const ValueMap::Entry*> v;
            for (const auto& e : m) v.push_back(&e);
            // Keys are sorted with the string order above, so insertion order has no effect on the
            // result.
            std::sort(v.begin(), v.end(), [](auto* p, auto* q) { return compare(Value(p->first), Value(q->first)) < 0; });
            return v;
        };
        const auto x = sorted(a.toMap()), y = sorted(b.toMap());
        // Compares the key first, then the value: {a: 2} < {b: 1} because "a" < "b".
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            auto c = compare(Value(x[i]->first), Value(y[i]->first));
            if (c != 0) return c;
            c = compare(x[i]->second, y[i]->second);
            if (c != 0) return c;
        }
        return x.size() <=> y.size();
    }
    }
    return std::strong_ordering::equal;
}

// Entries go through insert(), so a repeated key keeps its first position and takes the last
// value: {{"a", 1}, {"a", 2}} holds a single entry a: 2.
ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) insert(e.first, e.second);
}

// A linear scan in entry order; null when the key is absent.
const Value* ValueMap::find(const QString& key) const {
    for (const auto& e : m_entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

// An absent key gives a null Value, which looks the same here as a stored null; find() tells the
// two apart.
Value ValueMap::value(const QString& key) const {
    const Value* v = find(key);
    return v ? *v : Value();
}

// A replaced key keeps its position, and a new key goes to the end.
void ValueMap::insert(const QString& key, Value v) {
    for (auto& e : m_entries) {
        if (e.first == key) {
            e.second = std::move(v);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(v));
}

// insert() never stores a key twice, so removing the first match removes the key; the other
// entries keep their order.
bool ValueMap::remove(const QString& key) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == key; });
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    return true;
}

QStringList ValueMap::keys() const {
    QStringList out;
    for (const auto& e : m_entries) out << e.first;
    return out;
}

// Ignores order: with unique keys, equal sizes plus every key found with an equal value suffice,
// so {a: 1, b: 2} equals {b: 2, a: 1}.
bool ValueMap::operator==(const ValueMap& other) const {
    if (size() != other.size()) return false;
    for (const auto& [k, v] : m_entries) {
        const Value* o = other.find(k);
        if (!o || !(*o == v)) return false;
    }
    return true;
}

// Uses the shortest digits that read back to the same double. Decimal exponents from -6 through 20
// are written in plain notation, and others in scientific notation with an explicit sign. A whole
// number always ends in ".0".
QString formatDouble(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (d == 0) return std::signbit(d) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // Shortest round-trip digits in scientific form: "d.ddde±XX".
    char buf[64];
    // The scientific form from to_chars holds the shortest round-trip digits, e.g. 1234.5 gives
    // "1.2345e+03". The digits and the exponent are then laid out by hand.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exp = std::stoi(sci.substr(ePos + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string out;
    // Outside the plain range: 1e21 gives "1e+21" and 1.5e-7 gives "1.5e-7".
    if (exp >= 21 || exp < -6) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exp < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exp));
    } else if (exp < 0) {
        // A small fraction gets -exp-1 zeros after the point: 0.00125 (exponent -3) gives "0." +
        // "00" + "125".
        out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        // exp+1 digits go before the point: 1234.5 splits "12345" into "1234.5", while 1e3 pads
        // "1" to "1000" and appends ".0".
        const size_t intLen = static_cast<size_t>(exp) + 1;
        if (digits.size() <= intLen) {
            out = digits + std::string(intLen - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, intLen) + "." + digits.substr(intLen);
        }
    }
    // The sign was set aside before the layout and is restored last.
    if (negative) out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

}  // namespace pennawick
