/*
 * A loopback HTTP stub for sign-in tests. The constructor listens on a free port and routes each
 * accepted socket's readyRead to serve. serve collects bytes until the request head is complete,
 * turns the request target into an absolute address through url(), logs it and asks the handler
 * for a PageAnswer. It then writes one reply and closes the connection. SilentServer only accepts
 * connections and keeps them open.
 */
#include "local_page_server.h"

#include <QTcpSocket>

namespace auth_testing {

LocalPageServer::LocalPageServer(Handler handler) : m_handler(std::move(handler)) {
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (auto* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl LocalPageServer::url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void LocalPageServer::serve(QTcpSocket* socket) {
    // A request head can arrive over several readyRead signals, so earlier partial bytes are kept
    // in the socket's "request" property until the blank line appears.
    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("request", buffer);
        return;
    }
    socket->setProperty("request", QByteArray());
    // "GET /auth?x=1 HTTP/1.1" splits into three parts on spaces; part 1 is the target, and an
    // empty or missing target falls back to "/".
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QUrl requested = url(requestLine.value(1).isEmpty() ? QStringLiteral("/") : QString::fromLatin1(requestLine.value(1)));
    PageAnswer answer;
    // Favicon fetches get 404 without reaching the handler or the request log.
    if (requested.path() == QLatin1String("/favicon.ico")) {
        answer.status = 404;
    } else {
        m_requests.append(requested);
        answer = m_handler(requested);
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status == 200 ? " OK" : " Other") + "\r\n";
    if (!answer.location.isEmpty()) out += "Location: " + answer.location + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
    socket->write(out);
    // Each connection carries one request; disconnecting here ends it, and the disconnected signal
    // then schedules the socket's deletion.
    socket->disconnectFromHost();
}

SilentServer::SilentServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    // Sockets get no readyRead handler, so nothing is read or written; parenting them to the
    // server deletes them with it.
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (auto* socket = m_server.nextPendingConnection()) socket->setParent(&m_server);
    });
}

}  // namespace auth_testing
