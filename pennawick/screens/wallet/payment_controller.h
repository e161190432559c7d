#pragma once
// The payment page's state: it opens the top-up's payment address in the system browser and follows
// the top-up's document until the backend records it paid or failed.
#include "core/stream.h"
#include "models/wallet_model.h"
#include "screens/common/page_controller.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

namespace pennawick {

class PaymentController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString paymentUrl READ paymentUrl WRITE setPaymentUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString topupId READ topupId WRITE setTopupId NOTIFY inputsChanged)
    Q_PROPERTY(bool opened READ opened NOTIFY stateChanged)
    Q_PROPERTY(bool paid READ paid NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool following READ following NOTIFY stateChanged)
    // The status view: "paid", "failed", "opened" or "opening" (the first that applies).
    Q_PROPERTY(QString view READ view NOTIFY stateChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY stateChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY stateChanged)
    // A Material Icons name.
    Q_PROPERTY(QString icon READ icon NOTIFY stateChanged)
    Q_PROPERTY(QColor paidColor READ paidColor CONSTANT)

public:
    explicit PaymentController(QObject* parent = nullptr);

    // A payment address that may be opened: an absolute https address with a host, or an http one
    // whose host is this machine (the local backend stand-in's checkout page). None otherwise.
    static std::optional<QUrl> allowedPaymentUrl(const QString& address);
    Q_INVOKABLE static bool isAllowedPaymentUrl(const QString& address) { return allowedPaymentUrl(address).has_value(); }

    static constexpr char kInvalidUrlText[] = "Invalid payment URL.";
    static constexpr char kNotOpenedText[] = "Unable to open the payment link in your browser.";
    static constexpr char kPaidNotice[] = "Payment successful. Wallet balance has been updated.";

    const QString& paymentUrl() const { return m_paymentUrl; }
    void setPaymentUrl(const QString& url);
    const QString& topupId() const { return m_topupId; }
    void setTopupId(const QString& id);

    bool opened() const { return m_opened; }
    bool paid() const { return m_paid; }
    bool failed() const { return m_failed; }
    bool following() const { return m_subscription.isActive(); }
    QString view() const;
    QString headline() const;
    QString detail() const;
    QString icon() const;
    static QColor paidColor() { return QColor::fromRgba(0xFF16A34A); }

    // Subscribes to the top-up (none for a blank id) and opens the address once the event loop
    // runs again (after the page's first frame).
    Q_INVOKABLE void start();
    // Opens the address in the browser ("Open Payment Link" runs it again).
    Q_INVOKABLE void openExternally();

    // One update of the followed top-up (none while its document is missing).
    void onTopup(const std::optional<WalletTopupModel>& topup);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    QCoro::Task<void> refreshAfterPayment();

    QString m_paymentUrl;
    QString m_topupId;
    bool m_started = false;
    bool m_opened = false;
    bool m_paid = false;
    bool m_failed = false;
    Subscription m_subscription;
};

}  // namespace pennawick
