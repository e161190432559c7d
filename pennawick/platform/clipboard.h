#pragma once
// The system clipboard, behind an interface so that tests can see what a page copied.
#include <QString>
#include <QStringList>

namespace pennawick {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;

    // The facility in force: the system clipboard unless a test installs another.
    static Clipboard& current();
    static void setCurrent(Clipboard* clipboard);
};

// Remembers what was copied, in order; never touches the system clipboard.
class RecordingClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { copied.append(text); }
    QString text() const override { return copied.isEmpty() ? QString() : copied.constLast(); }
    QStringList copied;
};

}  // namespace pennawick
