/*
 * Makes and checks HS256 JWTs with a key held only by this object. sign joins a fixed encoded
 * header and compact JSON claims, each base64url without padding, then appends an HMAC-SHA256 of
 * "header.payload". verify goes the other way: it matches the header bytes exactly and checks the
 * MAC before it decodes the payload. Only after that does it read sub, iat and exp and test them
 * against the given time.
 */
#include "platform/local_token_signer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace pennawick {

namespace {

constexpr int kKeyBytes = 32;
// Tokens stamped a little ahead of our clock are still taken (clocks of one machine agree).
constexpr qint64 kClockSkewSecs = 60;

QByteArray base64Url(const QByteArray& b) {
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Aborts on bad characters, so a stray byte rejects the token and is never skipped.
std::optional<QByteArray> fromBase64Url(const QByteArray& b) {
    auto r = QByteArray::fromBase64Encoding(b, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

const QByteArray& header() {
    // Encoded once. verify compares raw bytes with this header, so one with other key order or
    // spacing is refused even when it means the same.
    static const QByteArray h = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    return h;
}

// Differences are ORed over every byte, so the loop does not stop at the first mismatch. A size
// difference returns at once.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray randomKey() {
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    // Fills the key as 32-bit words: 32 / 4 = 8 words cover all 32 bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kKeyBytes / 4);
    return key;
}

}  // namespace

LocalTokenSigner::LocalTokenSigner() : m_key(randomKey()) {}
LocalTokenSigner::LocalTokenSigner(QByteArray key) : m_key(std::move(key)) {}

QByteArray LocalTokenSigner::mac(const QByteArray& signingInput) const {
    return QMessageAuthenticationCode::hash(signingInput, m_key, QCryptographicHash::Sha256);
}

QString LocalTokenSigner::sign(const QString& subject, const QString& name, qint64 nowSecs) const {
    const QJsonObject claims{{QStringLiteral("sub"), subject},
                             {QStringLiteral("user_id"), subject},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("iat"), nowSecs},
                             {QStringLiteral("exp"), nowSecs + kLifetimeSecs}};
    const QByteArray input = header() + '.' + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(input + '.' + base64Url(mac(input)));
}

std::optional<LocalTokenSigner::Claims> LocalTokenSigner::verify(const QString& token, qint64 nowSecs) const {
    const QByteArray raw = token.toLatin1();
    // The size cap bounds the work done before any decoding.
    if (raw.size() > 8192 || token.size() != raw.size()) return std::nullopt;
    const QList<QByteArray> parts = raw.split('.');
    if (parts.size() != 3) return std::nullopt;
    // Only our own header: no "alg" other than HS256 is ever considered.
    if (parts[0] != header()) return std::nullopt;
    const auto signature = fromBase64Url(parts[2]);
    // The MAC is checked before the payload is decoded, so an unsigned payload is never parsed as
    // JSON.
    if (!signature || !sameBytes(*signature, mac(parts[0] + '.' + parts[1]))) return std::nullopt;

    const auto payload = fromBase64Url(parts[1]);
    if (!payload) return std::nullopt;
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(*payload, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const auto sub = o.value(QStringLiteral("sub"));
    const auto iat = o.value(QStringLiteral("iat"));
    const auto exp = o.value(QStringLiteral("exp"));
    if (!sub.isString() || sub.toString().isEmpty() || !iat.isDouble() || !exp.isDouble()) return std::nullopt;
    Claims c;
    c.subject = sub.toString();
    c.name = o.value(QStringLiteral("name")).toString();
    // Numeric claims are truncated toward zero.
    c.issuedAt = static_cast<qint64>(iat.toDouble());
    c.expiresAt = static_cast<qint64>(exp.toDouble());
    // Example: a token signed at 1000 expires at 4600. It passes at 4599 and fails at 4600, while
    // an iat of 1061 fails at a now of 1000.
    if (nowSecs >= c.expiresAt || c.issuedAt > nowSecs + kClockSkewSecs) return std::nullopt;
    return c;
}

}  // namespace pennawick
