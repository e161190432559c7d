#pragma once
// What every page's controller shares: the state object, the page it reports on, its error text,
// notices, operations that nobody awaits, and generation tokens for its loads.
//
// An operation is a member coroutine started with `launch`. It holds `this` across its waits, so
// after every co_await it checks the lifetime token it took at its start and stops when the page
// (and with it the controller) has gone:
//
//     QCoro::Task<void> FooController::save(QString name) {
//         const auto alive = lifetime();
//         const bool ok = co_await provider()->doSomething(name);
//         if (!alive) co_return;
//         ...
//     }
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pennawick {

class AppProvider;

// Only the latest load applies its result: each load takes a token, a newer one overtakes it.
class LoadGeneration {
public:
    quint64 next() { return ++m_current; }
    bool isCurrent(quint64 token) const { return token == m_current; }
    // Overtakes every load still running.
    void invalidate() { ++m_current; }

private:
    quint64 m_current = 0;
};

class PageController : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // The page's item: notices go into its window's overlay.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit PageController(QObject* parent = nullptr);
    ~PageController() override;

    // The program's state object, or the one a test gave.
    AppProvider* provider() const;
    void setProvider(AppProvider* provider);

    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);

    const QString& errorText() const { return m_errorText; }
    void setErrorText(const QString& text);
    Q_INVOKABLE void clearError() { setErrorText(QString()); }

    // One notice over the page (dropped without a window); `variant` is an AppNotificationVariant.
    void notify(const QString& message, int variant);
    void notifyError(const QString& message);
    // The state object's error text when it has one, else `fallback`.
    QString failureText(const QString& fallback) const;

    // Runs an operation that nobody awaits. A failure that leaves it is logged and shown as one
    // error notice (while the controller lives); nothing reaches the event loop.
    void launch(QCoro::Task<void> task, QString what);

    using Lifetime = QPointer<const PageController>;
    Lifetime lifetime() const { return Lifetime(this); }

Q_SIGNALS:
    void pageChanged();
    void errorTextChanged();
    // Every notice this controller showed (tests and pages may follow them).
    void noticeShown(const QString& message, int variant);

private:
    QPointer<QQuickItem> m_page;
    QPointer<AppProvider> m_provider;
    QString m_errorText;
};

}  // namespace pennawick
