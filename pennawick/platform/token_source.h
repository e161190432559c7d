#pragma once
// Where the cloud clients get the bearer credential of the signed-in user.
#include <QCoro/QCoroTask>
#include <QString>

namespace pennawick {

class TokenSource {
public:
    virtual ~TokenSource() = default;
    // The current ID token; a fresh one after refresh() was asked for. Fails when there is none
    // (nobody signed in, or the refresh failed).
    virtual QCoro::Task<QString> idToken() = 0;
    // The server refused the last token (expired or revoked): the next idToken() must not give it again.
    virtual void refresh() = 0;
};

// Always the same token: the emulator's owner credential, or a fixed token in tests.
class FixedTokenSource : public TokenSource {
public:
    explicit FixedTokenSource(QString token) : m_token(std::move(token)) {}
    QCoro::Task<QString> idToken() override;
    void refresh() override {}

private:
    QString m_token;
};

}  // namespace pennawick
