#pragma once
// Google's Auth emulator (npm firebase-tools) on a free loopback port, for the length of a test
// program. The tools are installed by install_firebase_tools.sh into <build>/node_tools.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace auth_testing {

class AuthEmulator {
public:
    static constexpr const char* kProject = "demo-pennawick";

    ~AuthEmulator();

    // Installs the tools when needed and starts the emulator. False with a reason in `why`;
    // `skip` says whether the reason is that npm is missing here (a skip rather than a failure).
    bool start(QString* why, bool* skip);
    void stop();

    // host:port, as FIREBASE_AUTH_EMULATOR_HOST takes it.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Calls to the emulator's REST and admin API (Authorization: Bearer owner).
    QJsonObject post(const QString& path, const QJsonObject& body, bool asOwner = false) const;
    // The account as accounts:lookup gives it to its owner, or an empty object.
    QJsonObject account(const QString& uid) const;
    void disableUser(const QString& uid) const;

private:
    bool launch(const QString& firebase, QString* why);
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_port = 0;
};

// An unsigned Google ID token as the emulator accepts it, for the Google account `sub`.
QString fakeGoogleIdToken(const QString& sub, const QString& email, const QString& name,
                          const QString& picture = QString(), const QString& nonce = QString());

// A port that nothing listens on right now.
int freePort();

}  // namespace auth_testing
