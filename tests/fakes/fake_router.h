#pragma once
// A RouterOS router on loopback for tests. It speaks the real API wire format, on its own code
// (it shares nothing with the client library, so the two check each other).
//
//   fakes::FakeRouter router;                 // user "admin", password "secret"
//   ASSERT_TRUE(router.listen());             // 127.0.0.1, a free port
//   tarnwire::RouterOSClient client(router.host(), "admin", "secret", router.port());
//   ... co_await client.login() ...
//   EXPECT_EQ(router.received().last(), QStringList{"/login", "=name=admin", "=password=secret"});
//
// Built in: "/login" (name and password, or the legacy MD5 challenge with setLoginMode),
// "/system/identity/print", "/ip/hotspot/user/add" and "print" (with "?name=value" queries),
// "/ip/hotspot/user/profile/print", "add",
// "set", "remove" on in-memory tables. Refusals are "!trap" "=message=..." followed by "!done",
// as real routers send them; every reply sentence of a tagged command carries its ".tag=".
// For TLS, listenTls() with an identity from fakes::TestCertificateAuthority.
// Everything runs on the caller's event loop.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace fakes {

// A certificate and its key, for the TLS listener.
struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

class FakeRouter : public QObject {
public:
    enum class LoginMode {
        NameAndPassword,  // current routers: "/login" with name and password
        LegacyChallenge,  // old routers: "!done" "=ret=<hex>", then "/login" "=name=" "=response=00<md5>"
    };
    using Item = QMap<QString, QString>;  // one table row, ".id" included
    // Answers one received sentence with raw bytes (use encode()); none falls through to the
    // built-in handling. Runs before the login check.
    using Responder = std::function<std::optional<QByteArray>(const QStringList& sentence)>;

    explicit FakeRouter(QObject* parent = nullptr);
    ~FakeRouter() override;

    bool listen();                              // plain TCP on 127.0.0.1, port 0
    bool listenTls(const TlsIdentity& identity);  // TLS on 127.0.0.1, port 0
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;

    void setCredentials(QString user, QString password);
    void setLoginMode(LoginMode mode);
    void setIdentity(QString name);

    // Reply shaping.
    void setChunkSize(int bytes);      // write replies in pieces of this size, one per event-loop turn; 0: whole
    void setReplyDelay(int ms);        // answer this late
    void setStalled(bool stalled);     // record what arrives, answer nothing
    // How the router ends a connection: an orderly close (FIN) or a reset (RST).
    enum class Drop { Close, Reset };
    void setDropOn(QString command, Drop how = Drop::Close);  // end the connection when this command arrives; empty: never
    void setDropAfter(QString command);  // run this command, then close instead of answering; empty: never
    void setDropOnAccept(std::optional<Drop> how);  // end each new connection as soon as it is accepted
    void dropConnections(Drop how = Drop::Close);    // end every open connection now
    void stopListening();  // new connections are refused from now on (the open ones stay)
    void setResponder(Responder responder);
    void sendRaw(const QByteArray& bytes);  // to every open connection, unshaped

    // What arrived, every connection in order of arrival (login sentences included).
    QList<QStringList> received() const { return m_received; }
    // Only the command words of received().
    QStringList receivedCommands() const;
    void clearReceived() { m_received.clear(); }
    int connectionCount() const { return m_accepted; }  // accepted so far
    int openConnectionCount() const;

    // Tables. Profiles start with "default" (".id" "*0").
    QList<Item> users() const { return m_users; }
    QList<Item> profiles() const { return m_profiles; }
    QString addProfile(Item attributes);  // gives the new ".id"
    void setProfiles(QList<Item> profiles);  // replaces the table; rows without ".id" get one
    void addUser(Item attributes);
    void clearUsers() { m_users.clear(); }

    // Wire format helpers for responders and tests.
    static QByteArray encode(const QList<QStringList>& sentences);
    static std::optional<QString> tagOf(const QStringList& sentence);
    // "00" + hex(md5(0x00 + password + challenge)), the answer to a legacy challenge.
    static QString legacyResponse(const QString& password, const QByteArray& challenge);

private:
    struct Connection;
    class Server;

    void accept(QTcpSocket* socket);
    void onData(Connection* c);
    void handle(Connection* c, const QStringList& sentence);
    QList<QStringList> answer(Connection* c, const QStringList& sentence);
    QList<QStringList> answerLogin(Connection* c, const QStringList& sentence);
    void reply(Connection* c, QByteArray bytes);
    void pump(Connection* c);
    static void end(QTcpSocket* socket, Drop how);
    QString nextId();

    std::unique_ptr<Server> m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<QStringList> m_received;
    int m_accepted = 0;

    QString m_user = QStringLiteral("admin");
    QString m_password = QStringLiteral("secret");
    LoginMode m_loginMode = LoginMode::NameAndPassword;
    QString m_identity = QStringLiteral("MikroTik");
    int m_chunkSize = 0;
    int m_delayMs = 0;
    bool m_stalled = false;
    QString m_dropOn;
    Drop m_dropHow = Drop::Close;
    QString m_dropAfter;
    std::optional<Drop> m_dropOnAccept;
    Responder m_responder;

    QList<Item> m_users;
    QList<Item> m_profiles;
    int m_nextId = 1;
};

}  // namespace fakes
