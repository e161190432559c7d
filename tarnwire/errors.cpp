/*
 * Builds the message text of each client error. Error keeps one message in three forms: the bare
 * message, the shown text with its kind's prefix, and that text's UTF-8 bytes for what(). The
 * named constructors supply the fixed messages for each occasion.
 */
#include "tarnwire/errors.h"

#include "tarnwire/wire.h"

namespace tarnwire {

// m_what is built from m_text after it and kept as a member, so the pointer that what() returns
// stays valid for the error's lifetime.
Error::Error(QString message, const QString& textPrefix)
    : m_message(std::move(message)), m_text(textPrefix + m_message), m_what(m_text.toUtf8()) {}

// A two-line message, the sentence sent and then the reply, with no prefix, so text() equals
// message().
RouterOSTrapError::RouterOSTrapError(const QStringList& command, const QList<QStringList>& reply)
    : Error(QStringLiteral("Command: ") + formatSentence(command) + QLatin1Char('\n') +
                QStringLiteral("Returned an error: ") + formatReply(reply),
            QString()) {}

CreateSocketError::CreateSocketError(const QString& host, int port, const QString& socketError)
    : Error(QStringLiteral("Failed to connect to socket. Host: %1, port: %2. Error: %3").arg(host, QString::number(port), socketError),
            QString()) {}

WordTooLong WordTooLong::sending() {
    return WordTooLong(QStringLiteral("Word is too long. Max length is 4294967295."));
}

WordTooLong WordTooLong::received() { return WordTooLong(QStringLiteral("Received word is too long.")); }

// The first arg fills %1 with the announced length, and the second fills %2 with the limit.
WordTooLong WordTooLong::receivedAboveLimit(quint64 length) {
    return WordTooLong(QStringLiteral("Received word of %1 bytes is too long. Max length is %2 bytes.")
                           .arg(length)
                           .arg(kMaxReceivedWordBytes));
}

ReplyTooLong ReplyTooLong::received() {
    return ReplyTooLong(QStringLiteral("Received reply is too long. Max length is %1 bytes.").arg(kMaxReceivedReplyBytes));
}

SocketError SocketError::closed() { return SocketError(QStringLiteral("RouterOS API socket closed")); }

}  // namespace tarnwire
