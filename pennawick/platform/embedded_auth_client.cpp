#include "platform/embedded_auth_client.h"

#include "core/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

namespace pennawick {

namespace {

QString newUid() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    for (int i = 0; i < 28; ++i)
        uid += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(static_cast<int>(sizeof(alphabet) - 1))]);
    return uid;
}

QString osUserName() {
    for (const char* var : {"USER", "USERNAME", "LOGNAME"}) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty()) return v;
    }
    const QString home = QDir::home().dirName();
    return home.isEmpty() ? QStringLiteral("Operator") : home;
}

}  // namespace

EmbeddedAuthClient::EmbeddedAuthClient(QString accountFile, std::shared_ptr<const LocalTokenSigner> signer)
    : m_file(std::move(accountFile)),
      m_signer(signer ? std::move(signer) : std::make_shared<const LocalTokenSigner>()),
      m_hub(AuthStateHub::create()) {
    m_hub->setOnFirstListen([this] { restore(); });
}

QString EmbeddedAuthClient::defaultAccountFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/local-account.json");
}

std::optional<AuthUser> EmbeddedAuthClient::currentUser() const { return m_user; }

Stream<std::optional<AuthUser>> EmbeddedAuthClient::authStateChanges() { return m_hub->stream(); }

std::optional<EmbeddedAuthClient::Account> EmbeddedAuthClient::readAccount() const {
    QFile f(m_file);
    if (!f.exists()) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("The local account file %1 cannot be read: %2").arg(m_file, f.errorString()));
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(f.readAll(), &pe);
    const auto o = doc.object();
    const auto uid = o.value(QStringLiteral("uid"));
    const auto signedIn = o.value(QStringLiteral("signedIn"));
    if (pe.error != QJsonParseError::NoError || !doc.isObject() || !uid.isString() || uid.toString().isEmpty() ||
        !(signedIn.isBool() || signedIn.isUndefined())) {
        throw AppException(QStringLiteral("The local account file %1 is not valid; it was left as it is.").arg(m_file));
    }
    return Account{uid.toString(), signedIn.toBool(false)};
}

void EmbeddedAuthClient::writeAccount(const Account& a) const {
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile f(m_file);
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("uid"), a.uid}, {QStringLiteral("signedIn"), a.signedIn}}).toJson();
    if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size() || !f.commit())
        throw AppException(QStringLiteral("The local account file %1 cannot be written: %2").arg(m_file, f.errorString()));
}

AuthUser EmbeddedAuthClient::userFor(const QString& uid) const {
    AuthUser u;
    u.uid = uid;
    u.displayName = osUserName();
    return u;
}

void EmbeddedAuthClient::restore() {
    try {
        const auto account = readAccount();
        if (account && account->signedIn) m_user = userFor(account->uid);
    } catch (const AppException& e) {
        qCWarning(lcAuth).noquote() << e.text();
    }
    m_hub->publish(m_user);
}

QCoro::Task<UserCredential> EmbeddedAuthClient::signInWithGoogle(GoogleCredential) {
    auto account = readAccount();
    if (!account) account = Account{newUid(), false};
    account->signedIn = true;
    writeAccount(*account);
    m_user = userFor(account->uid);
    m_hub->publish(m_user);
    co_return UserCredential{m_user};
}

QCoro::Task<void> EmbeddedAuthClient::signOut() {
    if (auto account = readAccount(); account && account->signedIn) {
        account->signedIn = false;
        writeAccount(*account);
    }
    m_user.reset();
    m_hub->publish(std::nullopt);
    co_return;
}

QCoro::Task<QString> EmbeddedAuthClient::idToken(bool) {
    if (!m_user) throw AuthError(QStringLiteral("no-current-user"), QStringLiteral("No user is currently signed in."));
    co_return m_signer->sign(m_user->uid, m_user->displayName, QDateTime::currentSecsSinceEpoch());
}

}  // namespace pennawick
