#pragma once
// Test doubles for the authentication layer and a catcher for its debug lines.
#include "platform/auth_client.h"
#include "platform/credential_store.h"
#include "platform/web_sign_in.h"

#include <QLoggingCategory>
#include <QStringList>

#include <map>

namespace auth_testing {

// A credential store in memory.
class MemoryCredentialStore : public pennawick::CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = secrets.find(key);
        if (it == secrets.end()) co_return std::nullopt;
        co_return std::optional<QString>(it->second);  // a copy: co_return moves from an lvalue
    }
    QCoro::Task<void> write(QString key, QString secret) override {
        secrets[key] = secret;
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        secrets.erase(key);
        co_return;
    }
    std::map<QString, QString> secrets;
};

// A machine without a credential store: every call fails as unavailable.
class UnavailableCredentialStore : public pennawick::CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw unavailable();
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override {
        throw unavailable();
        co_return;
    }
    QCoro::Task<void> remove(QString) override {
        throw unavailable();
        co_return;
    }

private:
    static pennawick::CredentialStoreError unavailable() {
        return pennawick::CredentialStoreError(QStringLiteral("no secret service"), true);
    }
};

// A web sign-in that answers with what the test set, without a window.
class FakeWebSignIn : public pennawick::WebSignIn {
public:
    QCoro::Task<std::optional<pennawick::WebSignInTokens>> signIn(pennawick::WebSignInRequest request) override {
        requests.push_back(request);
        if (error) std::rethrow_exception(error);
        co_return std::optional<pennawick::WebSignInTokens>(answer);
    }
    std::optional<pennawick::WebSignInTokens> answer;
    std::exception_ptr error;
    std::vector<pennawick::WebSignInRequest> requests;
};

// Collects the lines written to one logging category while it lives, debug lines included.
class LogCatcher {
public:
    explicit LogCatcher(const char* category = "pennawick.auth");
    ~LogCatcher();
    QStringList lines() const { return m_lines; }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static LogCatcher* s_current;
    QByteArray m_category;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace auth_testing
