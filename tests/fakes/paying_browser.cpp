/*
 * Drives headless Chromium to press the "Pay" button on a checkout page and reports the result
 * through finished(). open() starts the browser with a throwaway profile and a debugging port of
 * the browser's choosing. The poll timer reads that port from the profile's DevToolsActivePort
 * file, and findPage then asks the browser's /json list for a page target and opens its WebSocket.
 * Once connected, each poll evaluates kPressPay, and onMessage notes the click and then waits for
 * a title that settles the outcome. fail() and stop() both end polling, and stop() also ends the
 * browser.
 */
#include "fakes/paying_browser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

namespace fakes {

namespace {
// Presses "Pay" once the checkout page shows it; afterwards reports the page's title.
const char kPressPay[] =
    "(() => { const b = document.querySelector('button.pay');"
    " if (!b) return 'waiting:' + document.title; b.click(); return 'clicked'; })()";
// Poll period. Together with kMaxAttempts it bounds every phase, from browser start to the final
// title.
constexpr int kPollMs = 200;
constexpr int kMaxAttempts = 150;  // 30 s
}  // namespace

PayingBrowser::PayingBrowser(QObject* parent) : QObject(parent) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &PayingBrowser::poll);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &PayingBrowser::onMessage);
    // Polls as soon as the socket connects, without waiting a full period.
    connect(&m_socket, &QWebSocket::connected, this, [this] { poll(); });
}

PayingBrowser::~PayingBrowser() { stop(); }

QString PayingBrowser::executable() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

bool PayingBrowser::open(const QUrl& url) {
    if (!isOpenable(url)) return false;
    const QString program = executable();
    if (program.isEmpty()) {
        fail(QStringLiteral("Chromium is not installed (Debian package chromium)"));
        return false;
    }
    // Ends any earlier browser first. Each run gets a new profile directory, so a stale
    // DevToolsActivePort is never read.
    stop();
    m_profile = std::make_unique<QTemporaryDir>();
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                            QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                            QStringLiteral("--disable-component-update"), QStringLiteral("--remote-debugging-port=0"),
                            QStringLiteral("--user-data-dir=") + m_profile->path(), url.toString(QUrl::FullyEncoded)});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    // Blocks the caller for up to 10 s.
    if (!m_process.waitForStarted(10000)) {
        fail(QStringLiteral("Chromium did not start: ") + m_process.errorString());
        return false;
    }
    m_attempts = 0;
    m_poll.start();
    return true;
}

void PayingBrowser::poll() {
    if (++m_attempts > kMaxAttempts) {
        fail(QStringLiteral("the checkout page was not paid in time"));
        return;
    }
    // The port file appears only once the browser is up. Until it exists and its first line holds
    // a positive number, the poll just tries again next time.
    if (m_port == 0) {
        QFile file(m_profile->filePath(QStringLiteral("DevToolsActivePort")));
        if (!file.open(QIODevice::ReadOnly)) return;
        const int port = QString::fromLatin1(file.readLine()).trimmed().toInt();
        if (port <= 0) return;
        m_port = port;
        findPage(port);
        return;
    }
    // Polls do nothing while the WebSocket is still connecting.
    if (m_socket.state() != QAbstractSocket::ConnectedState) return;
    evaluate(QString::fromLatin1(kPressPay));
}

void PayingBrowser::findPage(int port) {
    // One manager per lookup, deleted together with its reply.
    auto* network = new QNetworkAccessManager(this);
    QNetworkReply* reply = network->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json").arg(port))));
    connect(reply, &QNetworkReply::finished, this, [this, reply, network, port] {
        reply->deleteLater();
        network->deleteLater();
        const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
        for (const auto& t : targets) {
            const QJsonObject target = t.toObject();
            // The first target of type "page" is used.
            if (target.value(QStringLiteral("type")).toString() == QLatin1String("page")) {
                m_socket.open(QUrl(target.value(QStringLiteral("webSocketDebuggerUrl")).toString()));
                return;
            }
        }
        // No page yet: ask again on the next poll.
        Q_UNUSED(port);
        m_port = 0;
    });
}

void PayingBrowser::evaluate(const QString& expression) {
    // returnByValue makes the string result arrive under result.result.value. The increasing id
    // tells replies apart from events, which carry no id.
    const QJsonObject message{{QStringLiteral("id"), m_nextId++},
                              {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
                              {QStringLiteral("params"), QJsonObject{{QStringLiteral("expression"), expression},
                                                                    {QStringLiteral("returnByValue"), true}}}};
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void PayingBrowser::onMessage(const QString& message) {
    const QJsonObject reply = QJsonDocument::fromJson(message.toUtf8()).object();
    if (!reply.contains(QStringLiteral("id"))) return;  // events
    const QString value = reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("result")).toObject()
                              .value(QStringLiteral("value")).toString();
    if (value == QLatin1String("clicked")) {
        m_clicked = true;
        return;
    }
    // After the click the form posts and the answer page has no "Pay": its title tells the outcome.
    if (m_clicked && value.startsWith(QLatin1String("waiting:"))) {
        // mid(8) drops the eight characters of "waiting:".
        const QString title = value.mid(8);
        // An empty title, or this one, does not count as an outcome, and polling goes on.
        if (title.isEmpty() || title == QLatin1String("Wallet Cash In")) return;
        m_finalTitle = title;
        // Only this exact title counts as paid; any other title becomes the failure text.
        m_paid = title == QLatin1String("Payment received");
        if (!m_paid) m_failure = QStringLiteral("the checkout answered \"%1\"").arg(title);
        m_poll.stop();
        Q_EMIT finished();
    }
}

// Leaves the browser running until stop() or the destructor ends it.
void PayingBrowser::fail(const QString& why) {
    m_failure = why;
    m_poll.stop();
    Q_EMIT finished();
}

void PayingBrowser::stop() {
    m_poll.stop();
    m_socket.abort();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // Terminates first and kills only if the browser has not exited within 3 s.
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // Resets the page-finding state, so a later open() starts again from the port file.
    m_port = 0;
    m_clicked = false;
}

}  // namespace fakes
