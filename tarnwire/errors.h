#pragma once
// Error kinds of the RouterOS API client. Each carries one message; what() gives the text form
// that callers show (for most kinds the message itself).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

namespace tarnwire {

class Error : public std::exception {
public:
    const QString& message() const { return m_message; }
    // The text form, as what() gives it in UTF-8.
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }

protected:
    Error(QString message, const QString& textPrefix);

private:
    QString m_message;
    QString m_text;
    QByteArray m_what;
};

// The first sentence of an untagged reply was a "!trap".
class RouterOSTrapError : public Error {
public:
    RouterOSTrapError(const QStringList& command, const QList<QStringList>& reply);
};

// "/login" was refused or answered with something unrecognised.
class LoginError : public Error {
public:
    explicit LoginError(QString message) : Error(std::move(message), QString()) {}
};

// The connection to the router could not be opened.
class CreateSocketError : public Error {
public:
    CreateSocketError(const QString& host, int port, const QString& socketError);
};

// A TLS handshake that did not complete (untrusted certificate, wrong host name, ...).
class TlsHandshakeError : public Error {
public:
    explicit TlsHandshakeError(QString message) : Error(std::move(message), QString()) {}
};

// A word too long to send, or a received length prefix out of range.
class WordTooLong : public Error {
public:
    explicit WordTooLong(QString message) : Error(std::move(message), QString()) {}
    static WordTooLong sending();
    static WordTooLong received();
    // A received prefix announcing more than kMaxReceivedWordBytes.
    static WordTooLong receivedAboveLimit(quint64 length);
};

// A received reply, or one sentence of it, above kMaxReceivedReplyBytes.
class ReplyTooLong : public Error {
public:
    explicit ReplyTooLong(QString message) : Error(std::move(message), QString()) {}
    static ReplyTooLong received();
};

// The connection ended or failed while requests waited: "SocketException: RouterOS API socket closed".
class SocketError : public Error {
public:
    explicit SocketError(QString message) : Error(std::move(message), QStringLiteral("SocketException: ")) {}
    static SocketError closed();
};

// A call made in the wrong state, such as a command without a socket: "Bad state: <message>".
class StateError : public Error {
public:
    explicit StateError(QString message) : Error(std::move(message), QStringLiteral("Bad state: ")) {}
};

// Received bytes that do not have the expected form (malformed UTF-8): "FormatException: <message>".
class FormatException : public Error {
public:
    explicit FormatException(QString message) : Error(std::move(message), QStringLiteral("FormatException: ")) {}
};

}  // namespace tarnwire
