#pragma once
// A small HTTP server on loopback that answers each GET with what the test's handler returns.
#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace auth_testing {

struct PageAnswer {
    int status = 200;
    QByteArray location;  // for a redirect
    QByteArray body;
};

class LocalPageServer : public QObject {
public:
    using Handler = std::function<PageAnswer(const QUrl& requested)>;
    explicit LocalPageServer(Handler handler);
    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString& pathAndQuery) const;
    // Every address asked for, in order (favicon requests left out).
    const QList<QUrl>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);
    QTcpServer m_server;
    Handler m_handler;
    QList<QUrl> m_requests;
};

// A server that accepts connections and never answers.
class SilentServer {
public:
    SilentServer();
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

}  // namespace auth_testing
