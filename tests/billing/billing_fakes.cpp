/*
 * Test servers and a blocking HTTP call for the billing tests. FakeFunctionsServer deep-copies
 * each request into a log and replies with whatever answer() or redirectTo() last set.
 * MisbehavingServer speaks raw TCP and, once a full request head has arrived, answers in the
 * chosen faulty way: silence, a trickle, an endless body, a huge length, or a fixed reply.
 * httpRequest sends one request through a coroutine, runs it to completion and returns the status,
 * headers and body. closedPort gives a port with nothing listening.
 */
#include "billing_fakes.h"

#include "platform/functions_client.h"
#include "support/test_support.h"

#include <QCoro/QCoroNetworkReply>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace billing_testing {

namespace {
// The first name match wins, ignoring case; a missing header gives an empty array, just like a
// header with an empty value.
QByteArray findHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return QByteArray();
}

// Methods other than these four are logged as "OTHER".
QByteArray methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    default: return "OTHER";
    }
}
}  // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const { return findHeader(headers, name); }
QByteArray HttpResult::header(const QByteArray& name) const { return findHeader(headers, name); }

FakeFunctionsServer::FakeFunctionsServer() {
    // Port 0 lets the system choose; the base address uses the port that listen returned.
    const quint16 port = listen(QHostAddress::LocalHost, 0);
    m_base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// Clearing the location stops an earlier redirectTo from adding a Location header to this answer.
void FakeFunctionsServer::answer(int status, QByteArray body, QByteArray contentType) {
    m_status = status;
    m_body = std::move(body);
    m_contentType = std::move(contentType);
    m_location.clear();
}

// Only the status, body and location change; the content type stays as the last answer() set it.
void FakeFunctionsServer::redirectTo(const QUrl& location) {
    m_status = 307;
    m_body.clear();
    m_location = location.toEncoded();
}

bool FakeFunctionsServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Deep copies: Qt's request may hand out bytes that point into its read buffer.
    RecordedRequest r{methodName(request.method()), request.url().path(), {}, QByteArray()};
    // Keys and values are copied byte by byte into new arrays for the reason given above.
    for (const auto& [k, v] : request.headers())
        r.headers.append(qMakePair(QByteArray(k.constData(), k.size()), QByteArray(v.constData(), v.size())));
    const QByteArray body = request.body();
    r.body = QByteArray(body.constData(), body.size());
    m_requests.append(r);
    auto responder = makeResponder(request, socket);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(m_status);
    // Location is sent only after redirectTo, and every reply asks the client to close the
    // connection.
    if (!m_location.isEmpty())
        responder.write(m_body, {{"Content-Type", m_contentType}, {"Location", m_location}, {"Connection", "close"}}, status);
    else
        responder.write(m_body, {{"Content-Type", m_contentType}, {"Connection", "close"}}, status);
    // Returning true marks every request as handled.
    return true;
}

// Shared by the constructor, reply and the socket handlers: reply changes status and body for
// later Fixed answers.
struct MisbehavingServer::Impl {
    Mode mode;
    int status = 200;
    QByteArray body;
    QTcpServer tcp;

    void serve(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The buffer is shared so it persists across readyRead calls; when the blank line ending
        // the head arrives, the buffer is cleared and one answer is sent.
        auto seen = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, seen] {
            *seen += socket->readAll();
            const qsizetype end = seen->indexOf("\r\n\r\n");
            if (end < 0) return;
            seen->clear();
            answer(socket);
        });
    }

    void answer(QTcpSocket* socket) {
        switch (mode) {
        case Mode::Silent: return;
        // The header promises 100000 bytes, and one space follows every 100 ms. At that rate the
        // body would take 10000 seconds. The timer is parented to the socket, so it dies with it.
        case Mode::Trickle: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(100);
            return;
        }
        case Mode::Endless: {
            // Without Content-Length and with Connection: close, the body has no stated end; it
            // starts "[" and continues with 64 KiB chunks of '1'.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
            const QByteArray chunk(64 * 1024, '1');
            // Four times the client's limit, then silence without an end. Without a cap, a loopback
            // writer can keep Qt's network thread reading long after the client aborted, and the
            // client's next request waits behind it until its idle time-out.
            const qint64 cap = 4 * qint64(pennawick::FunctionsLimits().maxReplyBytes);
            auto sent = std::make_shared<qint64>(0);
            auto more = [socket, chunk, sent, cap] {
                // Another chunk is written only while fewer than four chunks (256 KiB) are queued
                // and the cap is not reached; bytesWritten triggers the next attempt.
                if (*sent >= cap || socket->bytesToWrite() >= 4 * chunk.size()) return;
                socket->write(chunk);
                *sent += chunk.size();
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            return;
        }
        case Mode::HugeLength:
            // The header claims 10^12 bytes, but only "[1," follows and the connection stays open.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000000000\r\n\r\n[1,");
            return;
        case Mode::Fixed:
            // The status comes from reply(), with the fixed reason phrase "X"; the socket closes
            // once the bytes are sent.
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
            return;
        }
    }
};

MisbehavingServer::MisbehavingServer(Mode mode) : m(std::make_unique<Impl>()) {
    m->mode = mode;
    m->tcp.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m->tcp, &QTcpServer::newConnection, &m->tcp, [this] {
        while (QTcpSocket* s = m->tcp.nextPendingConnection()) m->serve(s);
    });
}

MisbehavingServer::~MisbehavingServer() = default;

// Only Fixed mode uses these values, and only for answers sent afterwards.
void MisbehavingServer::reply(int status, QByteArray body) {
    m->status = status;
    m->body = std::move(body);
}

QUrl MisbehavingServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m->tcp.serverPort())); }

namespace {
// Arguments are taken by value, so the coroutine frame owns them across the suspension.
QCoro::Task<HttpResult> send(QNetworkAccessManager* network, QByteArray method, QUrl url,
                             QList<QPair<QByteArray, QByteArray>> headers, QByteArray body) {
    QNetworkRequest request(url);
    // With manual redirects, a 3xx status and its Location header come back to the test instead of
    // being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [k, v] : headers) request.setRawHeader(k, v);
    QNetworkReply* reply = network->sendCustomRequest(request, method, body);
    co_await reply;
    HttpResult r;
    // The status reads as 0 when the reply has no HTTP status, for example on a refused
    // connection.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    for (const auto& h : reply->rawHeaderPairs()) r.headers.append(h);
    reply->deleteLater();
    co_return r;
}
}  // namespace

HttpResult httpRequest(const QByteArray& method, const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers,
                       const QByteArray& body) {
    // A new manager for each call keeps connections from being shared between calls;
    // testing_support::run blocks until the reply is read.
    QNetworkAccessManager network;
    return testing_support::run(send(&network, method, url, headers, body));
}

// Listens long enough to get a free port, then closes it, so connections to that port are refused
// unless another listener takes it in the meantime.
quint16 closedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

}  // namespace billing_testing
