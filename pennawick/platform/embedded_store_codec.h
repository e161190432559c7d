#pragma once
// Byte forms of document values for the embedded store.
//
// The document form keeps every value exactly (integer and double apart, map key order, timestamp
// nanoseconds). The order key is what the indexes sort by: comparing two keys byte by byte gives
// the store's value order (Value::compare), and two keys are equal exactly when the values are
// equal as query filters see them (1 == 1.0, maps whatever their key order). Keys are
// self-delimiting, so several can be concatenated and still compare field by field.
#include "core/value.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace pennawick::store_codec {

// Throws StoreError "invalid-argument" for a server-timestamp marker (it never reaches the file).
QByteArray encodeDocument(const ValueMap& data);
// Field names and many values (ids, names, states) repeat from document to document: short texts
// come from a small table of recent ones, sharing their storage instead of being decoded again.
class TextCache {
public:
    QString text(const char* utf8, qsizetype size);

private:
    static constexpr qsizetype kMaxLength = 40;
    struct Entry {
        qsizetype length = -1;
        char bytes[kMaxLength];
        QString text;
    };
    std::array<Entry, 512> m_entries;
};

// Throws StoreError "data-loss" for bytes that are not a document form.
ValueMap decodeDocument(const char* data, qsizetype size, TextCache* cache = nullptr);

// One top-level field of a document form, read without decoding the rest: none when the field is
// missing (None) or not a number (Other). Throws StoreError "data-loss" where decodeDocument would.
struct NumberField {
    enum class Kind { None, Other, Integer, Double };
    Kind kind = Kind::None;
    qint64 integer = 0;
    double real = 0.0;
};
NumberField numberField(const char* data, qsizetype size, const char* fieldUtf8, qsizetype fieldSize);

// Throws StoreError "invalid-argument" for a server-timestamp marker.
void appendOrderKey(QByteArray& out, const Value& v);
QByteArray orderKey(const Value& v);
// The smallest key of v's kind, and the first key past that kind: range filters stay inside these.
QByteArray kindStartKey(const Value& v);
QByteArray kindEndKey(const Value& v);

}  // namespace pennawick::store_codec
