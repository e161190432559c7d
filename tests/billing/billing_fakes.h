#pragma once
// Test doubles for the billing tests: an authentication client with a fixed user and token, a
// functions server on loopback that records each request and answers what the test set, and a
// plain HTTP client for requests the program itself never makes.
#include "platform/auth_client.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace billing_testing {

class FakeAuthClient : public pennawick::AuthClient {
public:
    std::optional<pennawick::AuthUser> currentUser() const override { return user; }
    pennawick::Stream<std::optional<pennawick::AuthUser>> authStateChanges() override {
        return pennawick::Stream<std::optional<pennawick::AuthUser>>::fromValue(user);
    }
    QCoro::Task<pennawick::UserCredential> signInWithGoogle(pennawick::GoogleCredential) override {
        co_return pennawick::UserCredential{std::optional<pennawick::AuthUser>(user)};
    }
    QCoro::Task<void> signOut() override {
        user.reset();
        co_return;
    }
    QCoro::Task<QString> idToken(bool) override {
        ++tokenRequests;
        if (tokenError) std::rethrow_exception(tokenError);
        co_return QString(token);  // a copy: co_return moves from an lvalue
    }
    bool needsWebSignIn() const override { return false; }

    static pennawick::AuthUser userWithUid(const QString& uid) {
        pennawick::AuthUser u;
        u.uid = uid;
        return u;
    }

    std::optional<pennawick::AuthUser> user = userWithUid(QStringLiteral("user-1"));
    QString token = QStringLiteral("id-token-1");
    std::exception_ptr tokenError;
    int tokenRequests = 0;
};

struct RecordedRequest {
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

// Answers every request with the status, body and headers set last.
class FakeFunctionsServer : public QAbstractHttpServer {
public:
    FakeFunctionsServer();
    QUrl baseUrl() const { return m_base; }
    void answer(int status, QByteArray body, QByteArray contentType = "application/json");
    void redirectTo(const QUrl& location);
    const QList<RecordedRequest>& requests() const { return m_requests; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    QUrl m_base;
    int m_status = 200;
    QByteArray m_body = "{}";
    QByteArray m_contentType = "application/json";
    QByteArray m_location;
    QList<RecordedRequest> m_requests;
};

// A functions server that misbehaves on purpose: it reads each request and then answers as told.
class MisbehavingServer {
public:
    enum class Mode {
        Silent,       // never answers
        Trickle,      // a head, then one byte of body every 100 ms, forever
        Endless,      // a head without length, then body as fast as the client reads it, past the
                      // client's limit, never ending
        HugeLength,   // a head that declares a body of 1 TB, then a little of it
        Fixed,        // the status and body set with `reply`
    };
    explicit MisbehavingServer(Mode mode);
    ~MisbehavingServer();
    void reply(int status, QByteArray body);
    QUrl baseUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

struct HttpResult {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
};

// One request with exactly the given headers; runs the event loop until the answer is in.
HttpResult httpRequest(const QByteArray& method, const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers = {},
                       const QByteArray& body = QByteArray());

// A port on loopback where nothing listens.
quint16 closedPort();

}  // namespace billing_testing
