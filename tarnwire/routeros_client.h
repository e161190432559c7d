#pragma once
// A client for the RouterOS API: one socket to one router, plain TCP or TLS.
//
//   tarnwire::RouterOSClient client(host, user, password, 8728, false);
//   if (co_await client.login()) {
//       auto rows = co_await client.talk("/ip/hotspot/user/profile/print");
//       auto r = co_await client.talkTagged("/system/identity/print", {}, "heartbeat");
//   }
//   client.close();
//
// No call has a time limit of its own: callers bound every wait. Requests still waiting when the
// client is closed are never completed; when the router closes or resets the connection they fail
// at once with SocketError "RouterOS API socket closed" and the client is closed. The client may
// be destroyed while requests wait.
#include "tarnwire/errors.h"
#include "tarnwire/routing.h"
#include "tarnwire/wire.h"

#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QString>

#include <memory>

namespace tarnwire {

namespace detail {
class ClientCore;
}

class RouterOSClient {
public:
    // Nothing is opened here. With `useTls`, the certificate and host name are checked against
    // the CA certificates of `tlsConfiguration` (the system's by default); there is no way to
    // accept an untrusted certificate.
    RouterOSClient(QString address, QString user, QString password, int port = 8728, bool useTls = false,
                   QSslConfiguration tlsConfiguration = QSslConfiguration::defaultConfiguration());
    ~RouterOSClient();
    RouterOSClient(const RouterOSClient&) = delete;
    RouterOSClient& operator=(const RouterOSClient&) = delete;

    const QString& address() const;
    const QString& user() const;
    int port() const;
    bool useTls() const;
    // Whether a socket is held (from login to close, or until the router ends the connection).
    bool isOpen() const;

    // Opens the socket and logs in with name and password, answering the challenge of a router
    // older than that login. True when the router accepts; false on any failure. Never throws.
    QCoro::Task<bool> login();

    // Sends an untagged command and gives the reply rows. Throws RouterOSTrapError when the
    // reply begins with "!trap", StateError "Socket is not open." without a socket.
    QCoro::Task<QList<Row>> talk(QString command, Attributes attributes = {});

    // Sends a tagged command and completes at the tag's "!done" or "!trap". Never throws on a
    // trap; StateError "Socket is not open." without a socket. The tag must not be empty.
    QCoro::Task<TaggedResponse> talkTagged(QString command, Attributes attributes, QString tag);

    // Ends the connection and forgets every waiting request without completing it.
    void close();

private:
    std::shared_ptr<detail::ClientCore> d;
};

}  // namespace tarnwire
