/*
 * Reads one HTTP request from a connection's bytes as they arrive, and writes answers back. feed
 * hands head bytes to feedHead one line at a time, and after headDone has seen the whole head it
 * copies exactly Content-Length body bytes. The first line goes to parseRequestLine and each later
 * line to parseHeaderLine, with grammar and size checks on each. Any failure calls refuse, which
 * clears the partly read request and stops all further reading. serialize and errorAnswer build
 * the reply, and every reply closes the connection.
 */
#include "platform/local_http.h"

#include "core/value.h"
#include "platform/json_codec.h"

#include <QUrl>

namespace pennawick::local_http {

namespace {

// Letters, digits and the listed symbols make up a method or header name, so a colon, a space or a
// control byte ends the token.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// An empty name is not a token, so an empty method is refused.
bool isToken(QByteArrayView s) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (!isTokenChar(c)) return false;
    return true;
}

// Visible ASCII, as a request target must be.
bool isTargetText(QByteArrayView s) {
    // Space, DEL and bytes above 0x7e are refused, so a client must percent-encode anything else
    // in the target.
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) return false;
    return true;
}

// A field value: visible characters, spaces and tabs, and bytes of other encodings; no controls.
bool isFieldValue(QByteArrayView s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // A NUL, CR or other control byte in a value is refused, while bytes of 0x80 and above
        // pass.
        if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
    }
    return true;
}

QByteArrayView trimmedOws(QByteArrayView s) {
    while (!s.isEmpty() && (s.front() == ' ' || s.front() == '\t')) s = s.sliced(1);
    while (!s.isEmpty() && (s.back() == ' ' || s.back() == '\t')) s.chop(1);
    return s;
}

bool isMethodWithBody(QByteArrayView method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

}  // namespace

QByteArray Request::header(QByteArrayView name) const {
    // Scans in arrival order, so when a header is repeated the first one wins.
    for (const auto& [k, v] : headers)
        if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0) return v;
    return QByteArray();
}

bool Request::hasHeader(QByteArrayView name) const {
    for (const auto& [k, v] : headers)
        if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Any status not listed here, such as 500, gets "Internal Server Error".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Internal Server Error";
    }
}

QByteArray serialize(const Answer& a) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) + "\r\n";
    out += "Content-Type: " + a.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
    out += "\r\n";
    out += a.body;
    return out;
}

Answer errorAnswer(int status, const QString& message) {
    return Answer{status, "application/json", json::encode(ValueMap{{QStringLiteral("error"), message}}),
                  {{"Cache-Control", "no-store"}}};
}

RequestParser::RequestParser(Limits limits) : m_limits(limits) {}

// Drops the half-read line and request, so a refused parser exposes only its status and message.
// The Refused state also ends feed's loop.
void RequestParser::refuse(int status, QString message) {
    m_state = State::Refused;
    m_refusalStatus = status;
    m_refusalMessage = std::move(message);
    m_line.clear();
    m_request = Request();
}

// Head bytes are taken one line at a time. Body bytes are capped at what the body still lacks, so
// bytes after the body are left unused and the returned count shows this. Example: with a body
// length of 10 and 4 bytes already held, a 20-byte chunk gives up 6 bytes, the request completes
// and feed returns 6.
qsizetype RequestParser::feed(QByteArrayView bytes) {
    qsizetype used = 0;
    while (m_state == State::Incomplete && used < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(used);
        if (!m_inBody) {
            used += feedHead(rest);
            continue;
        }
        const qsizetype n = std::min(rest.size(), m_bodyLength - m_request.body.size());
        m_request.body.append(rest.first(n));
        used += n;
        if (m_request.body.size() == m_bodyLength) m_state = State::Complete;
    }
    return used;
}

// Reads up to the end of one line of the head.
qsizetype RequestParser::feedHead(QByteArrayView bytes) {
    // When the chunk has no LF, the whole chunk joins m_line and the next feed continues the same
    // line.
    const qsizetype lf = bytes.indexOf('\n');
    const QByteArrayView part = lf < 0 ? bytes : bytes.first(lf);
    // The request line has its own limit, while header lines share what is left of maxHeaderBytes.
    // Example: with 8192 and 8000 used, the next line may hold 192 bytes plus its CR.
    const qsizetype lineLimit = m_haveRequestLine ? m_limits.maxHeaderBytes - m_headerBytes : m_limits.maxRequestLineBytes;
    // The CR that ends the line is held in the line until its LF comes.
    if (m_line.size() + part.size() > lineLimit + 1) {
        if (m_haveRequestLine)
            refuse(431, QStringLiteral("Request headers too large."));
        else
            refuse(414, QStringLiteral("Request line too long."));
        return bytes.size();
    }
    m_line.append(part);
    if (lf < 0) return bytes.size();

    // A bare LF without a CR before it is refused.
    if (!m_line.endsWith('\r')) {
        refuse(400, QStringLiteral("Lines must end with CRLF."));
        return lf + 1;
    }
    m_line.chop(1);
    const QByteArray line = std::exchange(m_line, QByteArray());
    if (!m_haveRequestLine) {
        // A malformed request line has already been refused here, so the false value never matters
        // to a later read.
        m_haveRequestLine = parseRequestLine(line);
    } else if (line.isEmpty()) {
        headDone();
    } else {
        // Adds 2 for the CRLF, so the limit counts header bytes as they are on the wire.
        m_headerBytes += line.size() + 2;
        parseHeaderLine(line);
    }
    return lf + 1;
}

bool RequestParser::parseRequestLine(QByteArrayView line) {
    // Splits on every single space, so "GET  / HTTP/1.1" gives four parts, one of them empty, and
    // is refused.
    const QList<QByteArrayView> parts = [&] {
        QList<QByteArrayView> out;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ' ') {
                out.append(line.sliced(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }();
    // The target must start with '/', so "*" and absolute URLs are refused.
    if (parts.size() != 3 || !isToken(parts[0]) || !isTargetText(parts[1]) || !parts[1].startsWith('/')) {
        refuse(400, QStringLiteral("Malformed request line."));
        return false;
    }
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
        refuse(505, QStringLiteral("Only HTTP/1.1 is supported."));
        return false;
    }
    m_request.method = parts[0].toByteArray();
    const QByteArrayView target = parts[1];
    const qsizetype q = target.indexOf('?');
    const QByteArrayView rawPath = q < 0 ? target : target.first(q);
    // A '#' anywhere in the target is refused.
    if (rawPath.contains('#') || (q >= 0 && target.sliced(q + 1).contains('#'))) {
        refuse(400, QStringLiteral("Malformed request line."));
        return false;
    }
    // Only the path is percent-decoded: "/checkout/a%20b?x=1" gives the path "/checkout/a b" and
    // the query "x=1".
    m_request.path = QUrl::fromPercentEncoding(rawPath.toByteArray());
    if (q >= 0) m_request.query = target.sliced(q + 1).toByteArray();
    return true;
}

bool RequestParser::parseHeaderLine(QByteArrayView line) {
    // The count is checked before each new header, so a limit of 48 admits 48 headers and refuses
    // the 49th.
    if (m_request.headers.size() >= m_limits.maxHeaderCount) {
        refuse(431, QStringLiteral("Too many request headers."));
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    // A line that starts with white space continues the previous one (obsolete folding): refused.
    if (colon <= 0 || !isToken(line.first(colon))) {
        refuse(400, QStringLiteral("Malformed request header."));
        return false;
    }
    const QByteArrayView value = trimmedOws(line.sliced(colon + 1));
    if (!isFieldValue(value)) {
        refuse(400, QStringLiteral("Malformed request header."));
        return false;
    }
    // The name is kept as sent, and lookups ignore its case.
    m_request.headers.append(qMakePair(line.first(colon).toByteArray(), value.toByteArray()));
    return true;
}

void RequestParser::headDone() {
    int hosts = 0, lengths = 0;
    QByteArray length;
    for (const auto& [k, v] : m_request.headers) {
        if (k.compare("host", Qt::CaseInsensitive) == 0) ++hosts;
        if (k.compare("content-length", Qt::CaseInsensitive) == 0) {
            ++lengths;
            length = v;
        }
        // Transfer-Encoding is refused whatever its value, so no chunked body is ever read.
        if (k.compare("transfer-encoding", Qt::CaseInsensitive) == 0)
            return refuse(501, QStringLiteral("Transfer-Encoding is not supported."));
    }
    // Both a missing Host and a repeated one are refused.
    if (hosts != 1) return refuse(400, QStringLiteral("A request must carry one Host header."));
    if (lengths > 1) return refuse(400, QStringLiteral("Content-Length is repeated."));
    if (lengths == 0) {
        if (isMethodWithBody(m_request.method)) return refuse(411, QStringLiteral("Content-Length is required."));
        m_state = State::Complete;
        return;
    }
    // Plain digits only: no sign, no spaces, no list.
    if (length.isEmpty() || length.size() > 18) {
        if (length.size() > 18 && std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refuse(413, QStringLiteral("Request body too large."));
        return refuse(400, QStringLiteral("Content-Length is not a number."));
    }
    qint64 n = 0;
    for (char c : length) {
        // Signs, inner spaces and lists such as "5, 5" reach this line and are refused.
        if (c < '0' || c > '9') return refuse(400, QStringLiteral("Content-Length is not a number."));
        n = n * 10 + (c - '0');
    }
    if (n > m_limits.maxBodyBytes) return refuse(413, QStringLiteral("Request body too large."));
    m_bodyLength = static_cast<qsizetype>(n);
    m_request.body.reserve(m_bodyLength);
    // A zero-length POST completes at once with an empty body.
    if (m_bodyLength == 0)
        m_state = State::Complete;
    else
        m_inBody = true;
}

}  // namespace pennawick::local_http
