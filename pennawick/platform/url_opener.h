#pragma once
// Opens an address in the system browser. Only http and https addresses are opened: an address
// from outside (a payment link) must never start a local program or open a file. A payment link
// carries a one-time token, so no log line shows the address: only its scheme and host.
#include <QList>
#include <QStringList>
#include <QUrl>

namespace pennawick {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the browser was asked to open it.
    virtual bool open(const QUrl& url) = 0;

    static bool isOpenable(const QUrl& url);

    // The facility in force: the system browser unless a test installs another.
    static UrlOpener& current();
    static void setCurrent(UrlOpener* opener);
};

// The two ways the system opener works, by platform; both here so that each can be tested.
namespace url_opening {
// "http://127.0.0.1:8080/…": what a log line may show of an address.
QString loggable(const QUrl& url);
// Through Qt's opener, with the address hidden from every line logged meanwhile.
bool openThroughQt(const QUrl& url);
// Desktop Unix: the first of xdg-open, $DEFAULT_BROWSER, $BROWSER and a few common browsers found
// on the PATH, started on its own with its output dropped; false when there is none or it does
// not start.
QStringList browserCommand();
bool openWithBrowserCommand(const QUrl& url);
}  // namespace url_opening

// Remembers the addresses it was asked to open; says it opened what the system one would.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        requested.append(url);
        return succeed && isOpenable(url);
    }
    QList<QUrl> requested;
    bool succeed = true;
};

}  // namespace pennawick
