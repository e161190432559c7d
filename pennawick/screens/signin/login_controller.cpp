#include "screens/signin/login_controller.h"

#include "core/install_settings.h"
#include "core/log.h"
#include "providers/app_provider.h"
#include "theme/app_fonts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStandardPaths>

namespace pennawick {

namespace {
constexpr char kDefaultGoogleLogo[] = "https://www.gstatic.com/images/branding/product/2x/googleg_48dp.png";
// A logo is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxLogoBytes = 1024 * 1024;
constexpr int kLogoTimeoutMs = 15'000;

// The logo fetched in this run, per address: a later sign-in page shows it at once.
QHash<QUrl, QUrl>& fetchedLogos() {
    static QHash<QUrl, QUrl> logos;
    return logos;
}
}  // namespace

LoginController::LoginController(QObject* parent) : PageController(parent) {
    const QUrl url = googleLogoUrl();
    if (url.isLocalFile() || url.scheme() == QLatin1String("qrc")) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QLatin1Char(':') + url.path();
        if (QFileInfo::exists(path))
            m_googleLogoSource = url;
        else
            qCDebug(lcUi).noquote() << "The Google logo" << url.toString() << "is not there; the page shows its G";
        return;
    }
    if (const auto it = fetchedLogos().constFind(url); it != fetchedLogos().constEnd()) {
        m_googleLogoSource = *it;
        return;
    }
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
        qCDebug(lcUi).noquote() << "The Google logo address" << url.toString() << "is not one to fetch; the page shows its G";
        return;
    }
    // The fetch waits for the page's first frame: it must not hold up the window's first picture.
    connect(this, &PageController::pageChanged, this, [this] {
        QQuickItem* item = page();
        if (!item) return;
        watchWindow(item->window());
        connect(item, &QQuickItem::windowChanged, this, &LoginController::watchWindow, Qt::UniqueConnection);
    });
}

LoginController::~LoginController() = default;

QUrl LoginController::googleLogoUrl() const {
    return QUrl(InstallSettings::current().text(QStringLiteral("signIn.googleLogoUrl"),
                                                QString::fromLatin1(kDefaultGoogleLogo)));
}

QUrl LoginController::logoUrl() const {
    const QString dir = appAssetsDir();
    return dir.isEmpty() ? QUrl() : QUrl::fromLocalFile(dir + QStringLiteral("/icon.png"));
}

void LoginController::watchWindow(QQuickWindow* window) {
    if (!window || m_fetchStarted) return;
    connect(window, &QQuickWindow::frameSwapped, this, &LoginController::fetchGoogleLogo,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
}

void LoginController::fetchGoogleLogo() {
    if (m_fetchStarted) return;
    m_fetchStarted = true;
    if (QQuickItem* item = page(); item && item->window())
        disconnect(item->window(), &QQuickWindow::frameSwapped, this, &LoginController::fetchGoogleLogo);
    m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(googleLogoUrl());
    request.setTransferTimeout(kLogoTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxLogoBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { googleLogoArrived(reply); });
}

void LoginController::googleLogoArrived(QNetworkReply* reply) {
    reply->deleteLater();
    const QUrl url = googleLogoUrl();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcUi).noquote() << "The Google logo could not be fetched:" << reply->errorString();
        return;
    }
    const QByteArray bytes = reply->read(kMaxLogoBytes + 1);
    if (bytes.size() > kMaxLogoBytes || QImage::fromData(bytes).isNull()) {
        qCDebug(lcUi).noquote() << "The Google logo from" << url.toString() << "is not an image";
        return;
    }
    // The image element reads files: the logo goes into the program's cache folder.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString name = QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex());
    const QString path = dir + QStringLiteral("/google-logo-") + name;
    QDir().mkpath(dir);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCDebug(lcUi).noquote() << "The Google logo cannot be kept in" << path << ":" << file.errorString();
        return;
    }
    const QUrl local = QUrl::fromLocalFile(path);
    fetchedLogos().insert(url, local);
    setGoogleLogoSource(local);
}

void LoginController::setGoogleLogoSource(const QUrl& source) {
    if (source == m_googleLogoSource) return;
    m_googleLogoSource = source;
    Q_EMIT googleLogoSourceChanged();
}

void LoginController::signIn() {
    AppProvider* p = provider();
    m_lastTapStarted = p && !p->isLoading();
    if (!m_lastTapStarted) return;
    launch(doSignIn(), QStringLiteral("Sign-in"));
}

QCoro::Task<void> LoginController::doSignIn() {
    // The result shows through the state object (its user, loading flag and error text).
    const bool ok = co_await provider()->signInWithGoogle();
    Q_UNUSED(ok);
}

}  // namespace pennawick
