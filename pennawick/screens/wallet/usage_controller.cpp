#include "screens/wallet/usage_controller.h"

#include "core/errors.h"
#include "core/formats.h"
#include "core/log.h"
#include "providers/app_provider.h"
#include "widgets/app_notification.h"

#include <QMetaObject>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace pennawick {

UsageController::UsageController(QObject* parent)
    : PageController(parent), m_selectedDate(today()),
      m_history(new RecordListModel(QStringLiteral("topupId"), this)) {
    m_history->setRecordType<WalletTopupModel>();
    if (AppProvider* p = provider()) {
        connect(p, &AppProvider::changed, this, [this] {
            Q_EMIT walletChanged();
            // "Today" is judged anew on every change.
            Q_EMIT selectedDateChanged();
        });
    }
}

UsageController::~UsageController() = default;

// --- Rules ---

namespace {
std::optional<double> numberOfAtLeastTheMinimum(const QString& text) {
    bool ok = false;
    const double amount = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(amount) || amount < UsageController::kMinimumCashIn) return std::nullopt;
    return amount;
}
}  // namespace

std::optional<double> UsageController::cashInAmountOf(const QString& text) {
    const auto amount = numberOfAtLeastTheMinimum(text);
    if (!amount || !isWholeCentavos(*amount)) return std::nullopt;
    return amount;
}

QString UsageController::amountError(const QString& text) {
    const auto amount = numberOfAtLeastTheMinimum(text);
    if (!amount) return QString::fromUtf8(kAmountError);
    // The backend takes whole centavos only: refused here, before anything is sent.
    if (!isWholeCentavos(*amount)) return QString::fromUtf8(kDecimalsError);
    return QString();
}

double UsageController::meterFill(qint64 used, qint64 free) {
    if (free <= 0) return 0.0;
    return std::clamp(static_cast<double>(used) / static_cast<double>(free), 0.0, 1.0);
}

QColor UsageController::statusColor(const QString& status) {
    const QString s = status.toLower();
    if (s == QLatin1String("paid") || s == QLatin1String("completed") || s == QLatin1String("success"))
        return QColor::fromRgba(0xFF15803D);
    if (s == QLatin1String("failed") || s == QLatin1String("cancelled") || s == QLatin1String("expired"))
        return QColor::fromRgba(0xFFB91C1C);
    return QColor::fromRgba(0xFFD97706);
}

QString UsageController::statusLabel(const QString& status) {
    const QString s = status.trimmed();
    const QString text = s.isEmpty() ? QStringLiteral("pending") : s;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

QString UsageController::statusIcon(const WalletTopupModel& topup) {
    if (topup.isPaid()) return QStringLiteral("check_circle");
    if (topup.isFailed()) return QStringLiteral("error");
    return QStringLiteral("schedule");
}

double UsageController::checkoutAmount(const WalletTopupModel& topup) {
    return topup.providerAmount() > 0 ? topup.providerAmount() : topup.amount();
}

QString UsageController::checkoutLine(const WalletTopupModel& topup) {
    const double checkout = checkoutAmount(topup);
    if (checkout == topup.amount()) return {};
    return QStringLiteral("Checkout amount: ") + formatPeso(checkout);
}

QString UsageController::createdText(const WalletTopupModel& topup) {
    if (!topup.createdAt()) return QStringLiteral("Date unavailable");
    return formatMonthDayYearTime(*topup.createdAt());
}

bool UsageController::showsPaymentLink(const WalletTopupModel& topup) {
    return topup.isPending() && !topup.paymentUrl().isEmpty();
}

// --- State ---

void UsageController::setRefreshToken(int token) {
    if (!m_tokenSeen) {
        // The page starts no refresh of its own when it is first built.
        m_tokenSeen = true;
        m_refreshToken = token;
        Q_EMIT refreshTokenChanged();
        return;
    }
    if (token == m_refreshToken) return;
    m_refreshToken = token;
    Q_EMIT refreshTokenChanged();
    // After the frame that showed the page.
    QMetaObject::invokeMethod(this, &UsageController::refresh, Qt::QueuedConnection);
}

double UsageController::balance() const {
    const AppProvider* p = provider();
    return p ? p->wallet().balance() : 0.0;
}

QString UsageController::balanceText() const { return formatPeso(balance()); }

QVariantList UsageController::meters() const {
    const AppProvider* p = provider();
    const UsageSummaryModel usage = p ? p->currentUsage() : UsageSummaryModel::empty();
    auto meter = [](const char* label, qint64 used, qint64 free, qint64 billable) {
        QVariantMap m;
        m.insert(QStringLiteral("label"), QString::fromLatin1(label));
        m.insert(QStringLiteral("used"), used);
        m.insert(QStringLiteral("free"), free);
        m.insert(QStringLiteral("billable"), billable);
        m.insert(QStringLiteral("fill"), meterFill(used, free));
        m.insert(QStringLiteral("usageText"), QStringLiteral("%1 / %2 free").arg(used).arg(free));
        m.insert(QStringLiteral("billableText"),
                 billable > 0 ? QStringLiteral("%1 billable unit(s)").arg(billable) : QString());
        return QVariant(m);
    };
    return {
        meter("Reads", usage.readUnits(), usage.freeReadUnits(), usage.billableReadUnits()),
        meter("Writes", usage.writeUnits(), usage.freeWriteUnits(), usage.billableWriteUnits()),
        meter("Deletes", usage.deleteUnits(), usage.freeDeleteUnits(), usage.billableDeleteUnits()),
    };
}

void UsageController::setCashInAmount(const QString& text) {
    if (text == m_cashInAmount) return;
    m_cashInAmount = text;
    Q_EMIT cashInChanged();
}

void UsageController::setCashIn(const QString& amount, bool busy, const QString& error) {
    if (amount == m_cashInAmount && busy == m_cashInBusy && error == m_cashInError) return;
    m_cashInAmount = amount;
    m_cashInBusy = busy;
    m_cashInError = error;
    Q_EMIT cashInChanged();
}

QDate UsageController::today() const {
    const AppProvider* p = provider();
    return QDateTime::fromMSecsSinceEpoch(p ? p->clock().nowMs() : Clock::system().nowMs()).date();
}

QString UsageController::selectedDateText() const {
    if (m_selectedDate == today()) return QStringLiteral("Today");
    return formatMonthDayYear(m_selectedDate);
}

QDate UsageController::firstPickableDate() const { return QDate(today().year() - 3, 1, 1); }
QDate UsageController::lastPickableDate() const { return QDate(today().year() + 3, 1, 1); }

// --- Refresh ---

void UsageController::refresh() {
    if (m_refreshing) return;
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    launch(runRefresh(), QStringLiteral("Wallet refresh"));
}

QCoro::Task<void> UsageController::runRefresh() {
    const auto alive = lifetime();
    AppProvider* p = provider();
    if (p) {
        // Never fails: a failed read is only logged by the state object.
        co_await p->refreshWalletSnapshot();
        if (!alive) co_return;
    }
    m_refreshing = false;
    Q_EMIT refreshingChanged();
}

// --- Cash-in ---

void UsageController::openCashIn() {
    m_dialogs.next();
    setCashIn(QStringLiteral("100"), false, QString());
}

void UsageController::dismissCashIn() { m_dialogs.invalidate(); }

void UsageController::submitCashIn() {
    if (m_cashInBusy) return;
    const auto amount = cashInAmountOf(m_cashInAmount);
    if (!amount) {
        setCashIn(m_cashInAmount, false, amountError(m_cashInAmount));
        return;
    }
    setCashIn(m_cashInAmount, true, QString());
    launch(runCashIn(*amount, m_dialogs.next()), QStringLiteral("Cash in"));
}

QCoro::Task<void> UsageController::runCashIn(double amount, quint64 dialog) {
    const auto alive = lifetime();
    AppProvider* p = provider();
    std::optional<CashInResult> result;
    if (p) {
        result = co_await p->createWalletCashIn(amount);
        if (!alive) co_return;
    }
    // Closed by a tap outside meanwhile: the top-up, if any, waits in the history.
    if (!m_dialogs.isCurrent(dialog)) co_return;
    if (!result) {
        const QString text = failureText(QString::fromUtf8(kCashInFallback));
        setCashIn(m_cashInAmount, false, text);
        notifyError(text);
        co_return;
    }
    setCashIn(m_cashInAmount, false, QString());
    m_dialogs.invalidate();
    Q_EMIT cashInAccepted();
    Q_EMIT paymentPageRequested(result->paymentUrl(), result->topupId(), true);
}

void UsageController::paymentPageClosed(bool afterCashIn) {
    if (afterCashIn) launch(afterPayment(), QStringLiteral("Wallet refresh after the payment page"));
}

QCoro::Task<void> UsageController::afterPayment() {
    const auto alive = lifetime();
    AppProvider* p = provider();
    if (p) {
        co_await p->refreshWalletSnapshot();
        if (!alive) co_return;
    }
    notify(QString::fromUtf8(kPaymentClosedNotice), AppNotificationVariant::Info);
}

void UsageController::openPayment(const QString& paymentUrl, const QString& topupId) {
    if (paymentUrl.isEmpty()) return;
    // The payment page judges the address itself: a bad one is said there, and the page still
    // follows the top-up to its end.
    Q_EMIT paymentPageRequested(paymentUrl, topupId, false);
}

// --- History ---

void UsageController::start() {
    if (m_started) return;
    m_started = true;
    followDay();
}

void UsageController::pickDate(const QDate& day) {
    if (!day.isValid()) return;
    const QDate clamped = std::clamp(day, firstPickableDate(), lastPickableDate());
    if (clamped == m_selectedDate) return;
    m_selectedDate = clamped;
    Q_EMIT selectedDateChanged();
    if (m_started) followDay();
}

void UsageController::followDay() {
    m_daySubscription = Subscription();
    m_history->clear();
    m_historyLoaded = false;
    Q_EMIT historyChanged();
    AppProvider* p = provider();
    if (!p) return;
    m_daySubscription = p->watchWalletTopupsOfDay(m_selectedDate).listen(
        [this](const QList<WalletTopupModel>& topups) {
            m_history->setList(topups);
            if (!m_historyLoaded) {
                m_historyLoaded = true;
                Q_EMIT historyChanged();
            }
        },
        // The card keeps the last list it received.
        [](const std::exception_ptr& e) { qCWarning(lcUi).noquote() << "Cash-in history failed:" << pennawick::errorText(e); },
        [this] {
            if (!m_historyLoaded) {
                m_historyLoaded = true;
                Q_EMIT historyChanged();
            }
        });
}

}  // namespace pennawick
