#pragma once
// The value of a document field. Integers and doubles stay apart (an integer field rejects 8728.0),
// maps keep their keys in insertion order, and the server-timestamp marker is a value of its own.
#include <QDateTime>
#include <QList>
#include <QString>

#include <compare>
#include <concepts>
#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace pennawick {

class Value;
class ValueMap;
using ValueList = std::vector<Value>;

// A point in time with nanosecond precision, as document stores keep it.
struct Timestamp {
    qint64 seconds = 0;
    qint32 nanos = 0;  // 0 .. 999,999,999

    static Timestamp fromMsecs(qint64 ms);
    static Timestamp fromDateTime(const QDateTime& dt) { return fromMsecs(dt.toMSecsSinceEpoch()); }
    // Floor of the instant in milliseconds.
    qint64 toMsecs() const;
    QDateTime toDateTime() const { return QDateTime::fromMSecsSinceEpoch(toMsecs()); }
    auto operator<=>(const Timestamp&) const = default;
};

// Asks the store to write its own commit time in place of this value.
struct ServerTimestampMarker {
    bool operator==(const ServerTimestampMarker&) const = default;
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Timestamp, Map, List, ServerTimestamp };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    template<std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Value(I i) : m_v(static_cast<qint64>(i)) {}
    Value(double d) : m_v(d) {}
    Value(float d) : m_v(static_cast<double>(d)) {}
    Value(QString s) : m_v(std::move(s)) {}
    Value(const char* s) : m_v(QString::fromUtf8(s)) {}
    Value(Timestamp t) : m_v(t) {}
    Value(ServerTimestampMarker m) : m_v(m) {}
    Value(ValueMap m);
    Value(ValueList l);

    static Value serverTimestamp() { return Value(ServerTimestampMarker{}); }

    Type type() const { return static_cast<Type>(m_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isTimestamp() const { return type() == Type::Timestamp; }
    bool isMap() const { return type() == Type::Map; }
    bool isList() const { return type() == Type::List; }
    bool isServerTimestamp() const { return type() == Type::ServerTimestamp; }

    // Accessors for a value of that type; any other type gives the type's empty value.
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const;  // an integer gives its double
    QString toString() const;
    Timestamp toTimestamp() const;
    const ValueMap& toMap() const;
    const ValueList& toList() const;

    // The value's text form: 5 gives "5", 5.0 gives "5.0", a map gives "{a: 1}", null gives "null".
    QString textForm() const;
    // The name of the type for error messages ("int", "double", "String", ...).
    QString typeName() const;

    bool operator==(const Value& other) const;

    // The document store's ordering: null < bool < number < timestamp < text < list < map;
    // integers and doubles compare by value, NaN first among numbers.
    static std::strong_ordering compare(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, qint64, double, QString, Timestamp,
                 std::shared_ptr<const ValueMap>, std::shared_ptr<const ValueList>, ServerTimestampMarker>
        m_v;
};

// A document map: keys in insertion order, each key once.
class ValueMap {
public:
    using Entry = std::pair<QString, Value>;
    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    const Value* find(const QString& key) const;
    // The value of the key, or null when absent.
    Value value(const QString& key) const;
    // Replaces the key's value in place, or appends the key.
    void insert(const QString& key, Value v);
    bool remove(const QString& key);
    QStringList keys() const;

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    bool operator==(const ValueMap& other) const;  // same keys and values, in any order

private:
    std::vector<Entry> m_entries;
};

// Shortest text that reads back as the same double, with ".0" on whole numbers ("20.0", "1e+21").
QString formatDouble(double d);

}  // namespace pennawick
