#include "platform/credential_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace pennawick {

namespace {

// Owns a job until it has finished; a job still running when its owner gives up deletes itself
// once it finishes.
struct JobOwner {
    QKeychain::Job* job;
    explicit JobOwner(QKeychain::Job* j) : job(j) { job->setAutoDelete(false); }
    JobOwner(const JobOwner&) = delete;
    JobOwner& operator=(const JobOwner&) = delete;
    ~JobOwner() {
        if (job) job->deleteLater();
    }
    void abandon() {
        job->setAutoDelete(true);
        job = nullptr;
    }
};

bool isUnavailable(QKeychain::Error e) {
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented;
}

CredentialStoreError failure(const QKeychain::Job& job, const QString& what) {
    return CredentialStoreError(QStringLiteral("The credential store could not %1: %2").arg(what, job.errorString()),
                                isUnavailable(job.error()));
}

CredentialStoreError noAnswer(std::chrono::milliseconds limit) {
    return CredentialStoreError(
        QStringLiteral("The credential store did not answer within %1 ms").arg(limit.count()), true);
}

// Runs the job and waits for it; false when it did not finish in time.
QCoro::Task<bool> runJob(QKeychain::Job* job, std::chrono::milliseconds limit) {
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, limit);
    co_return done.has_value();
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds limit)
    : m_service(std::move(service)), m_limit(limit) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    JobOwner owner(job);
    job->setInsecureFallback(false);
    job->setKey(key);
    const bool answered = co_await runJob(job, m_limit);
    if (!answered) {
        owner.abandon();
        throw noAnswer(m_limit);
    }
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw failure(*job, QStringLiteral("read the saved sign-in"));
    co_return job->textData();
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString secret) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    JobOwner owner(job);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    const bool answered = co_await runJob(job, m_limit);
    if (!answered) {
        owner.abandon();
        throw noAnswer(m_limit);
    }
    if (job->error() != QKeychain::NoError) throw failure(*job, QStringLiteral("keep the sign-in"));
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    JobOwner owner(job);
    job->setInsecureFallback(false);
    job->setKey(key);
    const bool answered = co_await runJob(job, m_limit);
    if (!answered) {
        owner.abandon();
        throw noAnswer(m_limit);
    }
    if (job->error() == QKeychain::EntryNotFound) co_return;
    if (job->error() != QKeychain::NoError) throw failure(*job, QStringLiteral("forget the saved sign-in"));
}

}  // namespace pennawick
