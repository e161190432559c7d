#include "screens/wallet/payment_controller.h"

#include "core/errors.h"
#include "core/log.h"
#include "platform/url_opener.h"
#include "providers/app_provider.h"
#include "widgets/app_notification.h"

#include <QMetaObject>

namespace pennawick {

PaymentController::PaymentController(QObject* parent) : PageController(parent) {}

std::optional<QUrl> PaymentController::allowedPaymentUrl(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme != QLatin1String("http")) return std::nullopt;
    // Plain http only to this machine, where the local stand-in serves its checkout page.
    const QString host = url.host().toLower();
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost"))
        return url;
    return std::nullopt;
}

void PaymentController::setPaymentUrl(const QString& url) {
    if (url == m_paymentUrl) return;
    m_paymentUrl = url;
    Q_EMIT inputsChanged();
}

void PaymentController::setTopupId(const QString& id) {
    if (id == m_topupId) return;
    m_topupId = id;
    Q_EMIT inputsChanged();
}

QString PaymentController::view() const {
    if (m_paid) return QStringLiteral("paid");
    if (m_failed) return QStringLiteral("failed");
    if (m_opened) return QStringLiteral("opened");
    return QStringLiteral("opening");
}

QString PaymentController::headline() const {
    if (m_paid) return QStringLiteral("Payment successful");
    if (m_failed) return QStringLiteral("Payment not completed");
    if (m_opened) return QStringLiteral("Payment opened in your browser");
    return QStringLiteral("Opening payment page");
}

QString PaymentController::detail() const {
    if (m_paid) return QStringLiteral("Your wallet balance has been refreshed for this cash-in request.");
    return QStringLiteral("Complete the payment in your browser. This page will update after payment confirmation.");
}

QString PaymentController::icon() const {
    if (m_paid) return QStringLiteral("check_circle");
    if (m_failed) return QStringLiteral("error");
    if (m_opened) return QStringLiteral("open_in_browser");
    return QStringLiteral("payments");
}

void PaymentController::start() {
    if (m_started) return;
    m_started = true;
    const QString id = m_topupId.trimmed();
    if (!id.isEmpty()) {
        AppProvider* p = provider();
        if (p) {
            m_subscription = p->watchWalletTopup(id).listen(
                [this](const std::optional<WalletTopupModel>& topup) { onTopup(topup); },
                [](const std::exception_ptr& e) {
                    qCWarning(lcUi).noquote() << "Top-up stream failed:" << pennawick::errorText(e);
                });
            Q_EMIT stateChanged();
        }
    }
    QMetaObject::invokeMethod(this, &PaymentController::openExternally, Qt::QueuedConnection);
}

void PaymentController::openExternally() {
    const auto url = allowedPaymentUrl(m_paymentUrl);
    if (!url) {
        setErrorText(QString::fromUtf8(kInvalidUrlText));
        return;
    }
    bool answer = false;
    try {
        answer = UrlOpener::current().open(*url);
    } catch (...) {
        // The opener failed rather than declined: the page stays as it was.
        qCWarning(lcUi).noquote() << "Opening the payment link failed:" << pennawick::errorText(std::current_exception());
        return;
    }
    m_opened = answer;
    setErrorText(answer ? QString() : QString::fromUtf8(kNotOpenedText));
    Q_EMIT stateChanged();
}

void PaymentController::onTopup(const std::optional<WalletTopupModel>& topup) {
    if (!topup) return;
    if (topup->isPaid()) {
        if (m_paid) return;
        m_paid = true;
        m_failed = false;
        setErrorText(QString());
        Q_EMIT stateChanged();
        launch(refreshAfterPayment(), QStringLiteral("Wallet refresh after payment"));
        return;
    }
    if (topup->isFailed() && !m_failed) {
        m_failed = true;
        const QString text = QStringLiteral("Payment ") + topup->status().toLower() + QStringLiteral(". Please try again if needed.");
        setErrorText(text);
        Q_EMIT stateChanged();
        notifyError(text);
    }
}

QCoro::Task<void> PaymentController::refreshAfterPayment() {
    const auto alive = lifetime();
    AppProvider* p = provider();
    if (p) {
        co_await p->refreshWalletSnapshot();
        if (!alive) co_return;
    }
    notify(QString::fromUtf8(kPaidNotice), AppNotificationVariant::Success);
}

}  // namespace pennawick
