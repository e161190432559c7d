#pragma once
// The HTTP/1.1 request reader and answer writer of the local backend stand-in. The reader takes
// bytes as they come and holds no more than its limits allow: a request line, header section or
// body past its limit is refused at once, with the status to answer, before the rest is read.
// Anything it does not understand is refused too (no chunked bodies, no folded headers, one
// Content-Length of plain digits).
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

namespace pennawick::local_http {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Limits {
    qsizetype maxRequestLineBytes = 4 * 1024;
    qsizetype maxHeaderBytes = 8 * 1024;  // the header lines together
    int maxHeaderCount = 48;
    qsizetype maxBodyBytes = 8 * 1024;
    int maxConnections = 32;
    // A connection that sends nothing for this long, or has not sent its whole request in the
    // total time, is answered 408 and closed.
    std::chrono::milliseconds idleTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
};

struct Request {
    QByteArray method;  // as sent: "GET", "POST", ...
    QString path;       // percent-decoded
    QByteArray query;   // as sent, without the "?"
    Headers headers;
    QByteArray body;

    // The first header of that name (names compare without case), empty when none.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

struct Answer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    Headers headers;
};

// The answer as bytes on the wire, always with "Connection: close".
QByteArray serialize(const Answer& answer);
QByteArray reasonPhrase(int status);
// A JSON {"error": message} answer with "Cache-Control: no-store".
Answer errorAnswer(int status, const QString& message);

class RequestParser {
public:
    explicit RequestParser(Limits limits = {});

    enum class State { Incomplete, Complete, Refused };

    // Takes the next bytes of the connection and returns how many it used; once the request is
    // complete or refused it takes nothing more.
    qsizetype feed(QByteArrayView bytes);

    State state() const { return m_state; }
    // Complete: the request.
    const Request& request() const { return m_request; }
    // Refused: what to answer.
    int refusalStatus() const { return m_refusalStatus; }
    const QString& refusalMessage() const { return m_refusalMessage; }

private:
    qsizetype feedHead(QByteArrayView bytes);
    void headDone();
    void refuse(int status, QString message);
    bool parseRequestLine(QByteArrayView line);
    bool parseHeaderLine(QByteArrayView line);

    Limits m_limits;
    State m_state = State::Incomplete;
    bool m_inBody = false;
    QByteArray m_line;                 // the line being read, without its CRLF
    bool m_haveRequestLine = false;
    qsizetype m_headerBytes = 0;
    qsizetype m_bodyLength = 0;
    Request m_request;
    int m_refusalStatus = 0;
    QString m_refusalMessage;
};

}  // namespace pennawick::local_http
