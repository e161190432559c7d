#include "platform/embedded_store_codec.h"

#include "platform/document_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pennawick::store_codec {

namespace {

// Document form: a format byte, then the top-level map. Each value is a tag byte and its body.
constexpr char kFormat = 1;
enum Tag : unsigned char { TNull = 0, TFalse, TTrue, TInt, TDouble, TString, TTimestamp, TMap, TList };
// Deeper nesting than this is not something the program writes; in a file it means damage.
constexpr int kMaxDepth = 100;

[[noreturn]] void markerRefused() {
    throw StoreError(QStringLiteral("invalid-argument"),
                     QStringLiteral("A server timestamp can only be written as a field value."));
}

void putVarint(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}
quint64 zigzag(qint64 v) { return (static_cast<quint64>(v) << 1) ^ static_cast<quint64>(v >> 63); }
qint64 unzigzag(quint64 v) { return static_cast<qint64>(v >> 1) ^ -static_cast<qint64>(v & 1); }

void putText(QByteArray& out, const QString& s) {
    const QByteArray u = s.toUtf8();
    putVarint(out, static_cast<quint64>(u.size()));
    out.append(u);
}

void encodeMapBody(QByteArray& out, const ValueMap& m, int depth);

void encodeValue(QByteArray& out, const Value& v, int depth) {
    switch (v.type()) {
    case Value::Type::Null: out.append(char(TNull)); return;
    case Value::Type::Bool: out.append(char(v.toBool() ? TTrue : TFalse)); return;
    case Value::Type::Integer:
        out.append(char(TInt));
        putVarint(out, zigzag(v.toInteger()));
        return;
    case Value::Type::Double: {
        out.append(char(TDouble));
        const quint64 bits = std::bit_cast<quint64>(v.toDouble());
        for (int i = 0; i < 8; ++i) out.append(static_cast<char>((bits >> (8 * i)) & 0xff));
        return;
    }
    case Value::Type::String:
        out.append(char(TString));
        putText(out, v.toString());
        return;
    case Value::Type::Timestamp: {
        const Timestamp t = v.toTimestamp();
        if (t.nanos < 0 || t.nanos > 999'999'999)
            throw StoreError(QStringLiteral("invalid-argument"),
                             QStringLiteral("A timestamp's nanoseconds must lie between 0 and 999999999."));
        out.append(char(TTimestamp));
        putVarint(out, zigzag(t.seconds));
        putVarint(out, zigzag(t.nanos));
        return;
    }
    case Value::Type::Map:
        out.append(char(TMap));
        encodeMapBody(out, v.toMap(), depth + 1);
        return;
    case Value::Type::List:
        out.append(char(TList));
        putVarint(out, v.toList().size());
        for (const auto& e : v.toList()) encodeValue(out, e, depth + 1);
        return;
    case Value::Type::ServerTimestamp: markerRefused();
    }
}

void encodeMapBody(QByteArray& out, const ValueMap& m, int depth) {
    putVarint(out, static_cast<quint64>(m.size()));
    for (const auto& [k, v] : m) {
        putText(out, k);
        encodeValue(out, v, depth);
    }
}

class Reader {
public:
    Reader(const char* p, qsizetype n, TextCache* cache)
        : m_p(reinterpret_cast<const unsigned char*>(p)), m_end(m_p + n), m_cache(cache) {}

    bool atEnd() const { return m_p == m_end; }
    qsizetype left() const { return m_end - m_p; }
    unsigned char byte() {
        need(1);
        return *m_p++;
    }
    quint64 varint() {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned char b = byte();
            v |= static_cast<quint64>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        damaged();
    }
    // A text's bytes, left where they are.
    std::pair<const char*, qsizetype> rawText() {
        const quint64 n = varint();
        if (n > static_cast<quint64>(left())) damaged();
        const auto* start = reinterpret_cast<const char*>(m_p);
        m_p += n;
        return {start, static_cast<qsizetype>(n)};
    }
    void unread() { --m_p; }
    void skip(qsizetype n) {
        need(n);
        m_p += n;
    }
    QString text() {
        const quint64 n = varint();
        if (n > static_cast<quint64>(left())) damaged();
        const auto* start = reinterpret_cast<const char*>(m_p);
        m_p += n;
        return m_cache ? m_cache->text(start, static_cast<qsizetype>(n)) : QString::fromUtf8(start, static_cast<qsizetype>(n));
    }
    quint64 fixed64() {
        need(8);
        quint64 v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<quint64>(m_p[i]) << (8 * i);
        m_p += 8;
        return v;
    }
    // A count of items that each take at least one byte.
    size_t count() {
        const quint64 n = varint();
        if (n > static_cast<quint64>(left())) damaged();
        return static_cast<size_t>(n);
    }
    [[noreturn]] static void damaged() {
        throw StoreError(QStringLiteral("data-loss"), QStringLiteral("A stored document is damaged."));
    }

private:
    void need(qsizetype n) {
        if (left() < n) damaged();
    }
    const unsigned char* m_p;
    const unsigned char* m_end;
    TextCache* m_cache;
};

ValueMap decodeMapBody(Reader& r, int depth);

Value decodeValue(Reader& r, int depth) {
    if (depth > kMaxDepth) Reader::damaged();
    switch (r.byte()) {
    case TNull: return Value();
    case TFalse: return Value(false);
    case TTrue: return Value(true);
    case TInt: return Value(unzigzag(r.varint()));
    case TDouble: return Value(std::bit_cast<double>(r.fixed64()));
    case TString: return Value(r.text());
    case TTimestamp: {
        Timestamp t;
        t.seconds = unzigzag(r.varint());
        const qint64 nanos = unzigzag(r.varint());
        if (nanos < 0 || nanos > 999'999'999) Reader::damaged();
        t.nanos = static_cast<qint32>(nanos);
        return Value(t);
    }
    case TMap: return Value(decodeMapBody(r, depth + 1));
    case TList: {
        const size_t n = r.count();
        ValueList list;
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) list.push_back(decodeValue(r, depth + 1));
        return Value(std::move(list));
    }
    default: Reader::damaged();
    }
}

// Steps over one value, checking it as decodeValue would, without building it.
void skipValue(Reader& r, int depth) {
    if (depth > kMaxDepth) Reader::damaged();
    switch (r.byte()) {
    case TNull:
    case TFalse:
    case TTrue: return;
    case TInt: r.varint(); return;
    case TDouble: r.skip(8); return;
    case TString: r.rawText(); return;
    case TTimestamp: {
        r.varint();
        const qint64 nanos = unzigzag(r.varint());
        if (nanos < 0 || nanos > 999'999'999) Reader::damaged();
        return;
    }
    case TMap: {
        const size_t n = r.count();
        for (size_t i = 0; i < n; ++i) {
            r.rawText();
            skipValue(r, depth + 1);
        }
        return;
    }
    case TList: {
        const size_t n = r.count();
        for (size_t i = 0; i < n; ++i) skipValue(r, depth + 1);
        return;
    }
    default: Reader::damaged();
    }
}

ValueMap decodeMapBody(Reader& r, int depth) {
    const size_t n = r.count();
    ValueMap m;
    for (size_t i = 0; i < n; ++i) {
        QString key = r.text();
        m.insert(key, decodeValue(r, depth));  // a repeated key (damage) replaces, keeping keys unique
    }
    return m;
}

// Order key ranks, spaced so that rank + 1 is the end of a kind.
enum Rank : unsigned char { RNull = 0x10, RBool = 0x20, RNumber = 0x30, RTimestamp = 0x40, RString = 0x50, RList = 0x60, RMap = 0x70 };

Rank rankOf(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: return RNull;
    case Value::Type::Bool: return RBool;
    case Value::Type::Integer:
    case Value::Type::Double: return RNumber;
    case Value::Type::Timestamp: return RTimestamp;
    case Value::Type::String: return RString;
    case Value::Type::List: return RList;
    case Value::Type::Map: return RMap;
    case Value::Type::ServerTimestamp: break;
    }
    markerRefused();
}

void putBigEndian(QByteArray& out, quint64 v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}
void putOrderedInt(QByteArray& out, qint64 v) { putBigEndian(out, static_cast<quint64>(v) ^ (quint64(1) << 63), 8); }
void putOrderedDouble(QByteArray& out, double d) {
    quint64 bits = std::bit_cast<quint64>(d);
    bits = (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
    putBigEndian(out, bits, 8);
}
// Text bytes with 0x00 escaped as 00 FF, closed by 00 01: prefixes sort first, and nothing that
// follows the text can change how two texts compare.
void putOrderedText(QByteArray& out, const QByteArray& utf8) {
    for (char c : utf8) {
        out.append(c);
        if (c == '\0') out.append(char(0xff));
    }
    out.append('\0');
    out.append(char(1));
}

}  // namespace

QByteArray encodeDocument(const ValueMap& data) {
    QByteArray out;
    out.reserve(64 + 24 * data.size());
    out.append(kFormat);
    encodeMapBody(out, data, 0);
    return out;
}

QString TextCache::text(const char* p, qsizetype n) {
    if (n == 0) return QString();
    if (n > kMaxLength) return QString::fromUtf8(p, n);
    quint32 h = 2166136261u;
    for (qsizetype i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    Entry& e = m_entries[h % m_entries.size()];
    if (e.length == n && std::memcmp(e.bytes, p, static_cast<size_t>(n)) == 0) return e.text;
    e.text = QString::fromUtf8(p, n);
    e.length = n;
    std::memcpy(e.bytes, p, static_cast<size_t>(n));
    return e.text;
}

ValueMap decodeDocument(const char* data, qsizetype size, TextCache* cache) {
    Reader r(data, size, cache);
    if (r.byte() != static_cast<unsigned char>(kFormat)) Reader::damaged();
    ValueMap m = decodeMapBody(r, 0);
    if (!r.atEnd()) Reader::damaged();
    return m;
}

NumberField numberField(const char* data, qsizetype size, const char* fieldUtf8, qsizetype fieldSize) {
    Reader r(data, size, nullptr);
    if (r.byte() != static_cast<unsigned char>(kFormat)) Reader::damaged();
    NumberField out;
    const size_t n = r.count();
    for (size_t i = 0; i < n; ++i) {
        const auto [key, keySize] = r.rawText();
        if (keySize != fieldSize || std::memcmp(key, fieldUtf8, static_cast<size_t>(keySize)) != 0) {
            skipValue(r, 0);
            continue;
        }
        // A repeated key (damage) reads as its last value, as decodeDocument keeps it.
        out = NumberField();
        switch (r.byte()) {
        case TInt:
            out.kind = NumberField::Kind::Integer;
            out.integer = unzigzag(r.varint());
            break;
        case TDouble:
            out.kind = NumberField::Kind::Double;
            out.real = std::bit_cast<double>(r.fixed64());
            break;
        default:
            out.kind = NumberField::Kind::Other;
            r.unread();
            skipValue(r, 0);
        }
    }
    if (!r.atEnd()) Reader::damaged();
    return out;
}

void appendOrderKey(QByteArray& out, const Value& v) {
    const Rank rank = rankOf(v);
    out.append(static_cast<char>(rank));
    switch (v.type()) {
    case Value::Type::Null: return;
    case Value::Type::Bool: out.append(v.toBool() ? char(1) : char(0)); return;
    case Value::Type::Integer:
    case Value::Type::Double: {
        // A number is its nearest double, then how far the exact value lies from that double.
        // Rounding never reverses an order, so this orders integers and doubles together exactly,
        // and 2 and 2.0 give the same key. NaN comes first.
        if (v.isDouble() && std::isnan(v.toDouble())) {
            putBigEndian(out, 0, 8);
            putOrderedInt(out, 0);
            return;
        }
        if (v.isDouble()) {
            const double d = v.toDouble();
            putOrderedDouble(out, d == 0 ? 0.0 : d);  // -0.0 equals 0.0
            putOrderedInt(out, 0);
            return;
        }
        const qint64 i = v.toInteger();
        const double d = static_cast<double>(i);
        // d is within 2^63 in magnitude, so it and the difference fit in 128 bits exactly.
        const __int128 rest = static_cast<__int128>(i) - static_cast<__int128>(d);
        putOrderedDouble(out, d);
        putOrderedInt(out, static_cast<qint64>(rest));
        return;
    }
    case Value::Type::Timestamp: {
        const Timestamp t = v.toTimestamp();
        putOrderedInt(out, t.seconds);
        putBigEndian(out, static_cast<quint32>(t.nanos), 4);
        return;
    }
    case Value::Type::String: putOrderedText(out, v.toString().toUtf8()); return;
    case Value::Type::List:
        // Elements start with a rank byte, never 0, so the closing 0 sorts shorter lists first.
        for (const auto& e : v.toList()) appendOrderKey(out, e);
        out.append('\0');
        return;
    case Value::Type::Map: {
        // Entries by key in byte order, each opened by 1; the closing 0 sorts smaller maps first.
        std::vector<std::pair<QByteArray, const Value*>> entries;
        entries.reserve(static_cast<size_t>(v.toMap().size()));
        for (const auto& [k, val] : v.toMap()) entries.emplace_back(k.toUtf8(), &val);
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [k, val] : entries) {
            out.append(char(1));
            putOrderedText(out, k);
            appendOrderKey(out, *val);
        }
        out.append('\0');
        return;
    }
    case Value::Type::ServerTimestamp: break;
    }
}

QByteArray orderKey(const Value& v) {
    QByteArray out;
    appendOrderKey(out, v);
    return out;
}

QByteArray kindStartKey(const Value& v) { return QByteArray(1, static_cast<char>(rankOf(v))); }
QByteArray kindEndKey(const Value& v) { return QByteArray(1, static_cast<char>(rankOf(v) + 1)); }

}  // namespace pennawick::store_codec
