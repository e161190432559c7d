#include "platform/document_store.h"

#include <QRandomGenerator>

namespace pennawick {

StoreError::StoreError(QString code, QString message) : Error(std::move(message)), m_code(std::move(code)) {}

QString StoreError::text() const {
    return QStringLiteral("[cloud_firestore/%1] %2").arg(m_code, message());
}

void checkAggregationQuery(const Query& q, const QString& field) {
    auto refuse = [](const char* what) {
        throw StoreError(QStringLiteral("invalid-argument"), QString::fromLatin1(what));
    };
    if (field.isEmpty()) refuse("An aggregation needs the name of the field it sums.");
    if (q.order || q.limitCount || q.afterDocument || q.afterValue)
        refuse("An aggregation takes a query's filters only: no order, limit or cursor.");
}

QString joinPath(const QString& parent, const QString& child) {
    return parent.isEmpty() ? child : parent + QLatin1Char('/') + child;
}

QString lastSegment(const QString& path) {
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    return at < 0 ? path : path.mid(at + 1);
}

QString parentPath(const QString& path) {
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    return at < 0 ? QString() : path.left(at);
}

bool isDocumentPath(const QString& path) {
    if (path.isEmpty()) return false;
    const auto parts = path.split(QLatin1Char('/'));
    for (const auto& p : parts)
        if (p.isEmpty()) return false;
    return parts.size() % 2 == 0;
}

QString randomDocumentId() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(20);
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < 20; ++i) id += QLatin1Char(alphabet[rng->bounded(62)]);
    return id;
}

namespace {

struct LimitWalk {
    const QString& path;

    [[noreturn]] void refuse(const QString& why) const {
        throw StoreError(QStringLiteral("invalid-argument"), QStringLiteral("The document \"%1\" cannot be stored: %2.").arg(path, why));
    }

    // Firestore's size of a text: its UTF-8 bytes plus one.
    qint64 textSize(const QString& s, const QString& field, bool isName) const {
        const qint64 bytes = s.toUtf8().size();
        if (isName && bytes > kMaxFieldNameBytes)
            refuse(QStringLiteral("a field name is longer than %1 bytes").arg(kMaxFieldNameBytes));
        if (!isName && bytes > kMaxTextBytes)
            refuse(QStringLiteral("the text in field \"%1\" is longer than %2 bytes").arg(field, QString::number(kMaxTextBytes)));
        return bytes + 1;
    }

    // `depth` counts the maps and lists around v, v included when it is one.
    qint64 valueSize(const Value& v, const QString& field, int depth, bool inList) const {
        switch (v.type()) {
        case Value::Type::Null:
        case Value::Type::Bool: return 1;
        case Value::Type::Integer:
        case Value::Type::Double:
        case Value::Type::Timestamp:
        case Value::Type::ServerTimestamp: return 8;
        case Value::Type::String: return textSize(v.toString(), field, false);
        case Value::Type::Map: {
            if (depth + 1 > kMaxNestingDepth) tooDeep(field);
            qint64 size = 0;
            for (const auto& [k, e] : v.toMap()) size += textSize(k, field, true) + valueSize(e, field, depth + 1, false);
            return size;
        }
        case Value::Type::List: {
            if (inList) refuse(QStringLiteral("field \"%1\" holds a list directly inside a list").arg(field));
            // An empty list adds no level, as Firestore counts.
            if (v.toList().empty()) return 0;
            if (depth + 1 > kMaxNestingDepth) tooDeep(field);
            qint64 size = 0;
            for (const auto& e : v.toList()) size += valueSize(e, field, depth + 1, true);
            return size;
        }
        }
        return 0;
    }

    [[noreturn]] void tooDeep(const QString& field) const {
        refuse(QStringLiteral("field \"%1\" nests maps and lists deeper than %2 levels").arg(field).arg(kMaxNestingDepth));
    }
};

}  // namespace

void checkWriteLimits(const QString& path, const ValueMap& data) {
    const LimitWalk walk{path};
    // Document name: each segment as a text, plus 16; then the fields, plus 32.
    qint64 size = 16 + 32;
    for (const auto& segment : path.split(QLatin1Char('/'))) size += segment.toUtf8().size() + 1;
    for (const auto& [k, v] : data) size += walk.textSize(k, k, true) + walk.valueSize(v, k, 0, false);
    if (size > kMaxDocumentBytes)
        walk.refuse(QStringLiteral("it is %1 bytes, more than the %2 a document may hold").arg(size).arg(kMaxDocumentBytes));
}

}  // namespace pennawick
