#pragma once
// Signs and checks the ID tokens of the embedded sign-in, so that the local backend stand-in can
// tell a token of this program from one that any other local process made up. The key is random,
// made once per run, and never leaves the process: the embedded sign-in client and the stand-in
// share this object.
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace pennawick {

class LocalTokenSigner {
public:
    // A fresh random key.
    LocalTokenSigner();
    // A given key, for tests.
    explicit LocalTokenSigner(QByteArray key);
    LocalTokenSigner(const LocalTokenSigner&) = delete;
    LocalTokenSigner& operator=(const LocalTokenSigner&) = delete;

    static constexpr qint64 kLifetimeSecs = 3600;

    struct Claims {
        QString subject;
        QString name;
        qint64 issuedAt = 0;   // seconds since the epoch
        qint64 expiresAt = 0;  // seconds since the epoch
    };

    // A JWT (HS256) naming the subject, valid for an hour from `nowSecs`.
    QString sign(const QString& subject, const QString& name, qint64 nowSecs) const;

    // The claims of a token this signer made that has not expired at `nowSecs`; none for anything
    // else (another key, another algorithm, a changed payload, expired, issued in the future, no
    // subject).
    std::optional<Claims> verify(const QString& token, qint64 nowSecs) const;

private:
    QByteArray mac(const QByteArray& signingInput) const;
    QByteArray m_key;
};

}  // namespace pennawick
