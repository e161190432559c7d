#include "platform/url_opener.h"

#include <QDesktopServices>

namespace pennawick {

bool UrlOpener::isOpenable(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {
class SystemUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override { return isOpenable(url) && QDesktopServices::openUrl(url); }
};
SystemUrlOpener g_system;
UrlOpener* g_current = &g_system;
}  // namespace

UrlOpener& UrlOpener::current() { return *g_current; }
void UrlOpener::setCurrent(UrlOpener* opener) { g_current = opener ? opener : &g_system; }

}  // namespace pennawick
