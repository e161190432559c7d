#pragma once
// Transient system notices. The desktop has no toast facility, so the default does nothing.
#include <QColor>
#include <QString>

namespace pennawick {

struct ToastRequest {
    QString text;
    bool longDisplay = true;
    bool atTop = true;
    QColor textColor = QColor(0xFF, 0xFF, 0xFF);
    QColor background = QColor(0xC6, 0x28, 0x28);
    int fontSize = 16;
};

class Toast {
public:
    virtual ~Toast() = default;
    virtual void show(const ToastRequest& request) = 0;

    // The facility in force: the no-op one unless a test installs another.
    static Toast& current();
    static void setCurrent(Toast* toast);
};

}  // namespace pennawick
