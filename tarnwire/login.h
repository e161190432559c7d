#pragma once
// Logging in to a router, free of sockets: the sentences of the two login methods and the judging
// of their replies, shared by the client and by the service's one-shot path.
//   name and password (current routers): "/login" "=name=<user>" "=password=<password>";
//   challenge (routers older than that): the router answers the first with "=ret=<hex challenge>",
//   and the login is "/login" "=name=<user>" "=response=" + legacyLoginResponse(password, challenge).
#include "tarnwire/wire.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwire {

Sentence passwordLoginSentence(const QString& user, const QString& password);
// Throws FormatException for a challenge that is not hexadecimal bytes.
Sentence challengeLoginSentence(const QString& user, const QString& password, const QString& challenge);

// The challenge's bytes: the trimmed text, two hexadecimal digits a byte. Throws FormatException
// "Invalid RouterOS login challenge: <challenge>" for an odd number of digits.
QByteArray hexToBytes(const QString& challenge);
// "00" + the MD5 digest of a zero byte, the password's UTF-8 bytes and the challenge bytes, as 32
// lower-case hexadecimal digits.
QString legacyLoginResponse(const QString& password, const QString& challenge);

// The value of the first word, in any sentence, that begins "=ret=".
std::optional<QString> findLoginChallenge(const Reply& reply);

// Judges the reply to the name-and-password login by its first sentence: none when accepted, the
// challenge when the router asks for the challenge login; throws LoginError when refused or
// unrecognised.
std::optional<QString> checkLoginReply(const Reply& reply);
// Judges the reply to the challenge login; throws LoginError unless it begins with "!done".
void checkChallengeReply(const Reply& reply);

}  // namespace tarnwire
