#include "auth_emulator.h"

#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace auth_testing {

namespace {

QByteArray base64Url(const QByteArray& b) {
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// How long the emulator may take to answer a request and to become ready: a few seconds on a quiet
// machine, many times that for a Node process beside other work. Past them it is hung.
constexpr int kRequestLimitMs = 120000;
constexpr int kStartLimitMs = 180000;

// A blocking request on a private event loop; tests only.
QByteArray request(const QString& method, const QUrl& url, const QByteArray& body, bool asOwner, int* status) {
    QNetworkAccessManager nam;
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (asOwner) req.setRawHeader("Authorization", "Bearer owner");
    req.setTransferTimeout(kRequestLimitMs);
    QNetworkReply* reply = nam.sendCustomRequest(req, method.toLatin1(), body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    if (status) *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray out = reply->readAll();
    delete reply;
    return out;
}

}  // namespace

int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString fakeGoogleIdToken(const QString& sub, const QString& email, const QString& name, const QString& picture,
                          const QString& nonce) {
    QJsonObject claims{{"iss", "https://accounts.google.com"}, {"aud", "test-client"}, {"sub", sub},
                       {"email", email}, {"email_verified", true}, {"name", name}};
    if (!picture.isEmpty()) claims.insert("picture", picture);
    if (!nonce.isEmpty()) claims.insert("nonce", nonce);
    return QString::fromLatin1(base64Url(R"({"alg":"none","typ":"JWT"})") + '.' +
                               base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.');
}

AuthEmulator::~AuthEmulator() { stop(); }

bool AuthEmulator::start(QString* why, bool* skip) {
    *skip = false;
    const QString tools = QDir(testing_support::binaryDir()).absoluteFilePath(QStringLiteral("node_tools"));
    const QString firebase = tools + QStringLiteral("/node_modules/.bin/firebase");
    if (!QFile::exists(firebase)) {
        if (QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty()) {
            *skip = true;
            *why = QStringLiteral("npm is not installed, so the Auth emulator (npm firebase-tools) cannot be installed");
            return false;
        }
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("bash"), {QDir(testing_support::sourceDir()).absoluteFilePath(QStringLiteral("tests/auth/install_firebase_tools.sh")), tools});
        if (!install.waitForFinished(300000) || install.exitCode() != 0 || !QFile::exists(firebase)) {
            *why = QStringLiteral("installing firebase-tools failed: ") + QString::fromLocal8Bit(install.readAll());
            return false;
        }
    }

    // Tests run in parallel, so a port found free may be taken before the emulator binds it: try again.
    for (int attempt = 1;; ++attempt) {
        if (launch(firebase, why)) return true;
        if (attempt == 3 || !why->contains(QStringLiteral("port taken"))) return false;
    }
}

bool AuthEmulator::launch(const QString& firebase, QString* why) {
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = freePort();
    const QJsonObject config{
        {"emulators",
         QJsonObject{{"auth", QJsonObject{{"host", "127.0.0.1"}, {"port", m_port}}},
                     {"hub", QJsonObject{{"host", "127.0.0.1"}, {"port", freePort()}}},
                     {"logging", QJsonObject{{"host", "127.0.0.1"}, {"port", freePort()}}},
                     {"ui", QJsonObject{{"enabled", false}}}}}};
    QFile f(m_dir->filePath(QStringLiteral("firebase.json")));
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(config).toJson());
    f.close();
    QDir(m_dir->path()).mkdir(QStringLiteral("home"));

    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(m_dir->path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir->filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("CI"), QStringLiteral("1"));
    // The emulator hub writes its locator file to the temporary folder: keep each run's apart.
    env.insert(QStringLiteral("TMPDIR"), m_dir->path());
    m_process->setProcessEnvironment(env);
    // The emulator goes with this test program, even when the program is killed.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start(firebase, {QStringLiteral("--non-interactive"), QStringLiteral("emulators:start"),
                                QStringLiteral("--only"), QStringLiteral("auth"), QStringLiteral("--project"),
                                QString::fromLatin1(kProject)});
    if (!m_process->waitForStarted(10000)) {
        *why = QStringLiteral("the emulator did not start: ") + m_process->errorString();
        return false;
    }
    QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) break;
        int status = 0;
        const QByteArray body = request(QStringLiteral("GET"), QUrl(QStringLiteral("http://%1/").arg(host())), {}, false, &status);
        if (status == 200 && body.contains("\"ready\": true")) return true;
        m_process->waitForReadyRead(100);
    }
    *why = QStringLiteral("the emulator did not become ready: ") + QString::fromLocal8Bit(m_process->readAll());
    stop();
    return false;
}

void AuthEmulator::stop() {
    if (!m_process) return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

QJsonObject AuthEmulator::post(const QString& path, const QJsonObject& body, bool asOwner) const {
    const QByteArray out = request(QStringLiteral("POST"), QUrl(QStringLiteral("http://%1%2").arg(host(), path)),
                                   QJsonDocument(body).toJson(QJsonDocument::Compact), asOwner, nullptr);
    return QJsonDocument::fromJson(out).object();
}

QJsonObject AuthEmulator::account(const QString& uid) const {
    const auto r = post(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:lookup").arg(kProject),
                        QJsonObject{{"localId", QJsonArray{uid}}}, true);
    const auto users = r.value("users").toArray();
    return users.isEmpty() ? QJsonObject() : users.first().toObject();
}

void AuthEmulator::disableUser(const QString& uid) const {
    post(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:update").arg(kProject),
         QJsonObject{{"localId", uid}, {"disableUser", true}}, true);
}

}  // namespace auth_testing
