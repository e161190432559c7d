#pragma once
// Opens an address in the system browser. Only http and https addresses are opened: an address
// from outside (a payment link) must never start a local program or open a file.
#include <QList>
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
