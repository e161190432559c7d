#include "platform/url_opener.h"

#include "core/log.h"

#include <QDesktopServices>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace pennawick {

bool UrlOpener::isOpenable(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace url_opening {

QString loggable(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
               .toString(QUrl::FullyEncoded) +
           QStringLiteral("/…");
}

namespace {

// The texts of the address being opened that a log line must not show, each with what stands in
// its place, and the handler that was in force before.
struct Hidden {
    QString text;
    QString shownAs;
};
QMutex g_hiddenMutex;
QList<Hidden> g_hidden;
QtMessageHandler g_previous = nullptr;

void hidingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QString text = message;
    QtMessageHandler previous;
    {
        QMutexLocker lock(&g_hiddenMutex);
        for (const Hidden& h : std::as_const(g_hidden)) text.replace(h.text, h.shownAs);
        previous = g_previous;
    }
    if (previous) previous(type, context, text);
}

// Every form in which a log line could carry the address or its secret parts: the whole address
// (shown as its scheme and host), and its path, query and fragment on their own (shown as "…"),
// encoded and decoded. Longest first, so a whole address goes before its parts.
QList<Hidden> hiddenForms(const QUrl& url) {
    QStringList whole{QString::fromLatin1(url.toEncoded()), url.toDisplayString()};
    QStringList parts;
    for (const auto format : {QUrl::FullyEncoded, QUrl::PrettyDecoded, QUrl::FullyDecoded}) {
        whole << url.toString(format);
        parts << url.path(format) << url.query(format) << url.fragment(format);
    }
    QList<Hidden> out;
    QStringList seen;
    auto add = [&](const QStringList& texts, const QString& shownAs) {
        for (const QString& t : texts) {
            if (t.isEmpty() || t == QLatin1String("/") || seen.contains(t)) continue;
            seen << t;
            out.append(Hidden{t, shownAs});
        }
    };
    add(whole, loggable(url));
    add(parts, QStringLiteral("…"));
    std::stable_sort(out.begin(), out.end(), [](const Hidden& a, const Hidden& b) { return a.text.size() > b.text.size(); });
    return out;
}

// Hides the address in every message logged while it lives. It stands on top of the handler in
// force, so whatever that handler does with a line, it never sees the address.
class HiddenAddress {
public:
    explicit HiddenAddress(const QUrl& url) {
        QMutexLocker lock(&g_hiddenMutex);
        g_hidden = hiddenForms(url);
        g_previous = qInstallMessageHandler(hidingHandler);
    }
    ~HiddenAddress() {
        QMutexLocker lock(&g_hiddenMutex);
        qInstallMessageHandler(g_previous);
        g_hidden.clear();
        g_previous = nullptr;
    }
    HiddenAddress(const HiddenAddress&) = delete;
    HiddenAddress& operator=(const HiddenAddress&) = delete;
};

}  // namespace

bool openThroughQt(const QUrl& url) {
    if (!UrlOpener::isOpenable(url)) return false;
    const HiddenAddress hidden(url);
    return QDesktopServices::openUrl(url);
}

QStringList browserCommand() {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) return {xdgOpen};
    for (const char* variable : {"DEFAULT_BROWSER", "BROWSER"}) {
        QStringList command = QProcess::splitCommand(qEnvironmentVariable(variable));
        if (command.isEmpty()) continue;
        const QString program = QStandardPaths::findExecutable(command.first());
        if (program.isEmpty()) continue;
        command.first() = program;
        return command;
    }
    for (const char* name : {"sensible-browser", "x-www-browser", "firefox", "chromium", "google-chrome"}) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(name));
        if (!program.isEmpty()) return {program};
    }
    return {};
}

bool openWithBrowserCommand(const QUrl& url) {
    if (!UrlOpener::isOpenable(url)) return false;
    QStringList command = browserCommand();
    if (command.isEmpty()) {
        qCWarning(lcUi).noquote() << "No web browser was found to open" << loggable(url);
        return false;
    }
    QProcess process;
    process.setProgram(command.takeFirst());
    process.setArguments(command << QString::fromLatin1(url.toEncoded()));
    // What the helper or the browser prints may repeat the address.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        qCWarning(lcUi).noquote() << "The web browser could not be started to open" << loggable(url);
        return false;
    }
    return true;
}

}  // namespace url_opening

namespace {
class SystemUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
        // Here Qt's opener prints the whole address when it finds no browser, and the helper it
        // starts prints it on its own failures.
        return url_opening::openWithBrowserCommand(url);
#else
        return url_opening::openThroughQt(url);
#endif
    }
};
SystemUrlOpener g_systemOpener;
UrlOpener* g_currentOpener = &g_systemOpener;
}  // namespace

UrlOpener& UrlOpener::current() { return *g_currentOpener; }
void UrlOpener::setCurrent(UrlOpener* opener) { g_currentOpener = opener ? opener : &g_systemOpener; }

}  // namespace pennawick
