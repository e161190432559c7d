#pragma once
// Secrets kept on this machine between runs (the sign-in's refresh token). The real store is the
// operating system's credential store; tests use one in memory.
#include "core/errors.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace pennawick {

// A credential store that failed. unavailable() is true when the machine has no credential store
// at all (no secret service on a headless Linux, for instance): then nothing can be kept.
class CredentialStoreError : public AppException {
public:
    CredentialStoreError(QString message, bool unavailable)
        : AppException(std::move(message)), m_unavailable(unavailable) {}
    bool unavailable() const { return m_unavailable; }

private:
    bool m_unavailable;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The secret kept under `key`, or none when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString secret) = 0;
    // Removing a key that holds nothing succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The operating system's credential store through QtKeychain (Secret Service or KWallet on Linux,
// the Credential Manager on Windows), under the service name `service`. It never falls back to a
// plain file. A store that does not answer within `limit` counts as unavailable.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service, std::chrono::milliseconds limit = std::chrono::seconds(10));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString secret) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_limit;
};

}  // namespace pennawick
