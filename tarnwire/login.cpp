/*
 * Builds the login sentences and judges the router's replies, touching no socket. A caller sends
 * passwordLoginSentence and passes the reply to checkLoginReply. If that returns a challenge, the
 * caller sends challengeLoginSentence, whose response hexToBytes and legacyLoginResponse derive,
 * and passes the answer to checkChallengeReply.
 */
#include "tarnwire/login.h"

#include "tarnwire/errors.h"

#include <QCryptographicHash>

namespace tarnwire {

Sentence passwordLoginSentence(const QString& user, const QString& password) {
    return {QStringLiteral("/login"), QStringLiteral("=name=") + user, QStringLiteral("=password=") + password};
}

Sentence challengeLoginSentence(const QString& user, const QString& password, const QString& challenge) {
    return {QStringLiteral("/login"), QStringLiteral("=name=") + user,
            QStringLiteral("=response=") + legacyLoginResponse(password, challenge)};
}

// An empty or all-whitespace challenge yields no bytes and does not throw.
QByteArray hexToBytes(const QString& challenge) {
    const QString hex = challenge.trimmed();
    if (hex.size() % 2 != 0) throw FormatException(QStringLiteral("Invalid RouterOS login challenge: ") + challenge);
    // Gives -1 for any character that is not a hexadecimal digit, which the loop reports as an
    // invalid byte.
    const auto digit = [](QChar c) -> int {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
        if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            throw FormatException(
                QStringLiteral("Invalid hexadecimal byte \"%1\" in RouterOS login challenge: %2").arg(hex.mid(i, 2), challenge));
        }
        // "3f" gives 3 × 16 + 15 = 63.
        out.append(char(high * 16 + low));
    }
    return out;
}

QString legacyLoginResponse(const QString& password, const QString& challenge) {
    // The hashed input is a zero byte, the password's UTF-8 bytes and the decoded challenge, in
    // that order.
    QByteArray data(1, '\0');
    data.append(password.toUtf8());
    data.append(hexToBytes(challenge));
    return QStringLiteral("00") + QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

std::optional<QString> findLoginChallenge(const Reply& reply) {
    for (const Sentence& s : reply) {
        for (const QString& w : s) {
            if (w.startsWith(QLatin1String("=ret="))) return w.mid(5);
        }
    }
    return std::nullopt;
}

// Only the first sentence counts. Exactly ["!done"] means accepted; ["!trap", x] throws with x
// exactly as sent; any two-word sentence whose second word starts "=ret=" yields the challenge, so
// ["!done", "=ret=ab"] gives "ab". Everything else, including an empty reply, throws.
std::optional<QString> checkLoginReply(const Reply& reply) {
    if (!reply.isEmpty()) {
        const Sentence& first = reply.first();
        if (first.size() == 1 && first[0] == QLatin1String("!done")) return std::nullopt;
        if (first.size() == 2 && first[0] == QLatin1String("!trap")) {
            throw LoginError(QStringLiteral("Login error: ") + first[1]);
        }
        if (first.size() == 2 && first[1].startsWith(QLatin1String("=ret="))) return first[1].mid(5);
    }
    throw LoginError(QStringLiteral("Unexpected login reply: ") + formatReply(reply));
}

// Only the first word of the first sentence is checked, so "!done" followed by any other words is
// accepted. A trap with no extractable message gives "Login error: " with nothing after it.
void checkChallengeReply(const Reply& reply) {
    if (!reply.isEmpty() && !reply.first().isEmpty()) {
        const Sentence& first = reply.first();
        if (first[0] == QLatin1String("!done")) return;
        if (first[0] == QLatin1String("!trap")) {
            throw LoginError(QStringLiteral("Login error: ") + extractErrorMessage(first).value_or(QString()));
        }
    }
    throw LoginError(QStringLiteral("Unexpected login reply: ") + formatReply(reply));
}

}  // namespace tarnwire
