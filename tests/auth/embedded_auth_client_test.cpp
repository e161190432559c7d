// The embedded local operator account: made once, kept across runs, restored at start.
#include "platform/embedded_auth_client.h"

#include "support/test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace pennawick;
using testing_support::run;

namespace {

class EmbeddedAuth : public ::testing::Test {
protected:
    QString file() const { return m_dir.filePath("data/local-account.json"); }
    QByteArray fileContent() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& content) {
        QDir().mkpath(m_dir.filePath("data"));
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

private:
    QTemporaryDir m_dir;
};

QString osUser() {
    for (const char* v : {"USER", "USERNAME", "LOGNAME"})
        if (!qEnvironmentVariable(v).isEmpty()) return qEnvironmentVariable(v);
    return QDir::home().dirName();
}

}  // namespace

TEST_F(EmbeddedAuth, SignsInTheLocalOperatorAndRestoresItAtTheNextStart) {
    QString uid;
    {
        EmbeddedAuthClient client(file());
        EXPECT_FALSE(run(client.restoreSession()).has_value());
        const auto credential = run(client.signInWithGoogle({}));
        ASSERT_TRUE(credential.user.has_value());
        uid = credential.user->uid;
        EXPECT_EQ(uid.size(), 28);
        EXPECT_EQ(credential.user->displayName, osUser());
        EXPECT_TRUE(credential.user->email.isNull());
        EXPECT_TRUE(credential.user->phoneNumber.isNull());
        EXPECT_TRUE(credential.user->photoURL.isNull());
        EXPECT_EQ(QJsonDocument::fromJson(fileContent()).object().value("uid").toString(), uid);
    }
    EmbeddedAuthClient next(file());
    const auto restored = run(next.restoreSession());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->uid, uid);
    ASSERT_TRUE(next.currentUser().has_value());
    EXPECT_EQ(next.currentUser()->uid, uid);
}

TEST_F(EmbeddedAuth, SignOutIsKeptAndTheAccountStaysTheSame) {
    QString uid;
    {
        EmbeddedAuthClient client(file());
        uid = run(client.signInWithGoogle({})).user->uid;
        run(client.signOut());
        EXPECT_FALSE(client.currentUser().has_value());
    }
    EmbeddedAuthClient next(file());
    EXPECT_FALSE(run(next.restoreSession()).has_value());
    EXPECT_EQ(run(next.signInWithGoogle({})).user->uid, uid);
}

TEST_F(EmbeddedAuth, TheStateStreamStartsWithTheRestoredStateThenFollowsSignInAndOut) {
    EmbeddedAuthClient client(file());
    std::vector<std::optional<AuthUser>> seen;
    auto sub = client.authStateChanges().listen([&](const std::optional<AuthUser>& u) { seen.push_back(u); });
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(seen[0].has_value());
    const auto user = run(client.signInWithGoogle({})).user;
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], user);
    run(client.signOut());
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() == 3; }));
    EXPECT_FALSE(seen[2].has_value());
}

TEST_F(EmbeddedAuth, AMalformedAccountFileIsReportedAndLeftAlone) {
    for (const QByteArray& content : {QByteArray("{not json"), QByteArray(R"({"uid": 42})"), QByteArray(R"({"uid":"a","signedIn":"yes"})")}) {
        SCOPED_TRACE(content.toStdString());
        writeFile(content);
        EmbeddedAuthClient client(file());
        EXPECT_FALSE(run(client.restoreSession()).has_value());
        try {
            run(client.signInWithGoogle({}));
            FAIL() << "expected an error";
        } catch (const AppException& e) {
            EXPECT_TRUE(e.message().contains(file())) << e.text().toStdString();
        }
        EXPECT_EQ(fileContent(), content);
    }
}

TEST_F(EmbeddedAuth, IdTokenNamesTheAccountOnlyWhileSignedIn) {
    EmbeddedAuthClient client(file());
    EXPECT_THROW(run(client.idToken()), AuthError);
    const QString uid = run(client.signInWithGoogle({})).user->uid;
    const QString token = run(client.idToken());
    const auto parts = token.split('.');
    ASSERT_EQ(parts.size(), 3);
    const auto claims = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
    EXPECT_EQ(claims.value("sub").toString(), uid);
}
