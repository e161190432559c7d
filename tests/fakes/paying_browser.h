#pragma once
// A browser for end-to-end payment tests: a URL opener that starts headless Chromium on the address
// (a temporary profile, a DevTools port of its own) and, once the page is loaded, presses its "Pay"
// button over the DevTools protocol, as an operator would on the local checkout page.
#include "platform/url_opener.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <memory>

namespace fakes {

class PayingBrowser final : public QObject, public pennawick::UrlOpener {
    Q_OBJECT

public:
    explicit PayingBrowser(QObject* parent = nullptr);
    ~PayingBrowser() override;

    // The Chromium executable, or empty when none is installed.
    static QString executable();

    // Starts the browser on the address; true once it runs. Paying follows on the event loop.
    bool open(const QUrl& url) override;

    bool paid() const { return m_paid; }
    // What went wrong, empty while all is well.
    const QString& failure() const { return m_failure; }
    // The title of the page after "Pay" ("Payment received" from the local checkout).
    const QString& finalTitle() const { return m_finalTitle; }

Q_SIGNALS:
    void finished();

private:
    void poll();
    void findPage(int port);
    void evaluate(const QString& expression);
    void onMessage(const QString& message);
    void fail(const QString& why);
    void stop();

    std::unique_ptr<QTemporaryDir> m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QTimer m_poll;
    int m_port = 0;
    int m_nextId = 1;
    int m_attempts = 0;
    bool m_clicked = false;
    bool m_paid = false;
    QString m_failure;
    QString m_finalTitle;
};

}  // namespace fakes
