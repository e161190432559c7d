#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pennawick {

namespace {
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override {
        if (auto* c = QGuiApplication::clipboard()) c->setText(text);
    }
    QString text() const override {
        auto* c = QGuiApplication::clipboard();
        return c ? c->text() : QString();
    }
};
SystemClipboard g_systemClipboard;
Clipboard* g_currentClipboard = &g_systemClipboard;
}  // namespace

Clipboard& Clipboard::current() { return *g_currentClipboard; }
void Clipboard::setCurrent(Clipboard* clipboard) { g_currentClipboard = clipboard ? clipboard : &g_systemClipboard; }

}  // namespace pennawick
