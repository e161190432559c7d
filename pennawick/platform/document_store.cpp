#include "platform/document_store.h"

#include <QRandomGenerator>

namespace pennawick {

StoreError::StoreError(QString code, QString message) : Error(std::move(message)), m_code(std::move(code)) {}

QString StoreError::text() const {
    return QStringLiteral("[cloud_firestore/%1] %2").arg(m_code, message());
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

}  // namespace pennawick
