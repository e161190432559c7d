// The signed ID tokens of the embedded sign-in: only an unexpired token made with this run's key
// and naming a subject passes.
#include "platform/local_token_signer.h"

#include "platform/embedded_auth_client.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pennawick;
using testing_support::run;

namespace {
// A fixed clock value keeps signing and checking independent of the real time; each case is an
// offset from it.
constexpr qint64 kNow = 1741305599;  // 2025-03-06T23:59:59Z

// Base64url without padding, the encoding of each dot-separated token part, used to build forged
// parts.
QByteArray b64(const QByteArray& b) { return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); }

// Replaces one dot-separated part (0 header, 1 claims, 2 signature) and keeps the others, to
// tamper with a single piece of a good token.
QString withPart(const QString& token, int index, const QByteArray& part) {
    QStringList parts = token.split('.');
    parts[index] = QString::fromLatin1(part);
    return parts.join('.');
}
}  // namespace

// The token is issued at kNow and checked 10 seconds later; the expiry must be the issue time plus
// kLifetimeSecs.
TEST(LocalTokenSigner, AcceptsItsOwnUnexpiredTokens) {
    const LocalTokenSigner signer;
    const QString token = signer.sign(QStringLiteral("uid-1"), QStringLiteral("Ana"), kNow);
    const auto claims = signer.verify(token, kNow + 10);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->subject, "uid-1");
    EXPECT_EQ(claims->name, "Ana");
    EXPECT_EQ(claims->expiresAt, kNow + LocalTokenSigner::kLifetimeSecs);
}

// Every case must yield no claims. Checking at exactly kNow + kLifetimeSecs shows that the expiry
// instant itself is refused. A second LocalTokenSigner has its own key, so its token fails here.
// "alg none" is refused both with an empty signature and with the old one, which no longer matches
// the changed header. A correctly signed token with an empty subject still fails.
TEST(LocalTokenSigner, RefusesEverythingElse) {
    const LocalTokenSigner signer;
    const QString good = signer.sign(QStringLiteral("uid-1"), QStringLiteral("Ana"), kNow);
    const QByteArray otherClaims = b64(R"({"sub":"uid-2","iat":1741305599,"exp":1741309199})");
    const QByteArray unsignedHeader = b64(R"({"alg":"none","typ":"JWT"})");
    const struct {
        const char* what;
        QString token;
        qint64 now;
    } cases[] = {
        {"expired", good, kNow + LocalTokenSigner::kLifetimeSecs},
        {"issued in the future", good, kNow - 3600},
        {"another key", LocalTokenSigner().sign(QStringLiteral("uid-1"), QString(), kNow), kNow},
        {"changed claims", withPart(good, 1, otherClaims), kNow},
        {"unsigned", withPart(withPart(good, 0, unsignedHeader), 2, QByteArray()), kNow},
        {"alg none with the old signature", withPart(good, 0, unsignedHeader), kNow},
        {"no subject", signer.sign(QString(), QString(), kNow), kNow},
        {"two parts", good.section('.', 0, 1), kNow},
        {"empty", QString(), kNow},
        {"not base64", QStringLiteral("a.b.c*"), kNow},
    };
    for (const auto& c : cases) EXPECT_FALSE(signer.verify(c.token, c.now).has_value()) << c.what;
}

// The client must hold the very signer it was given, and a token from idToken after sign-in must
// verify with that signer and name the signed-in uid.
TEST(LocalTokenSigner, EmbeddedClientSignsWithItsSigner) {
    QTemporaryDir dir;
    auto signer = std::make_shared<const LocalTokenSigner>();
    EmbeddedAuthClient client(dir.filePath(QStringLiteral("account.json")), signer);
    EXPECT_EQ(client.tokenSigner(), signer);
    const QString uid = run(client.signInWithGoogle({})).user->uid;
    const QString token = run(client.idToken());
    // Decodes only the first, header part of the token to read its alg field.
    const auto header = QJsonDocument::fromJson(QByteArray::fromBase64(token.section('.', 0, 0).toLatin1(),
                                                                       QByteArray::Base64UrlEncoding)).object();
    EXPECT_EQ(header.value("alg").toString(), "HS256");
    const auto claims = signer->verify(token, QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->subject, uid);
}
