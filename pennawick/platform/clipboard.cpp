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
SystemClipboard g_system;
Clipboard* g_current = &g_system;
}  // namespace

Clipboard& Clipboard::current() { return *g_current; }
void Clipboard::setCurrent(Clipboard* clipboard) { g_current = clipboard ? clipboard : &g_system; }

}  // namespace pennawick
