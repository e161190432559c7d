#pragma once
// The wallet page's state and rules: the usage meters and balance from the state object, the
// refreshes (one at a time), the cash-in dialog with its amount check, and the live cash-in history
// of one chosen local day.
#include "core/stream.h"
#include "models/usage_summary_model.h"
#include "models/wallet_model.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

namespace pennawick {

class UsageController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    // The shell raises it each time the Wallet destination is selected; the first value is only noted.
    Q_PROPERTY(int refreshToken READ refreshToken WRITE setRefreshToken NOTIFY refreshTokenChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

    Q_PROPERTY(double balance READ balance NOTIFY walletChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY walletChanged)
    Q_PROPERTY(bool balanceNegative READ balanceNegative NOTIFY walletChanged)
    // Each meter: {label, used, free, billable, fill (0..1), usageText, billableText}.
    Q_PROPERTY(QVariantList meters READ meters NOTIFY walletChanged)

    // The cash-in dialog, started afresh by openCashIn().
    Q_PROPERTY(QString cashInAmount READ cashInAmount WRITE setCashInAmount NOTIFY cashInChanged)
    Q_PROPERTY(bool cashInBusy READ cashInBusy NOTIFY cashInChanged)
    Q_PROPERTY(QString cashInError READ cashInError NOTIFY cashInChanged)

    // The history: the chosen day (local), its button text, the picker's range and its top-ups.
    // Days as local midnights (QML's dates).
    Q_PROPERTY(QDateTime selectedDate READ selectedDateTime NOTIFY selectedDateChanged)
    Q_PROPERTY(QString selectedDateText READ selectedDateText NOTIFY selectedDateChanged)
    Q_PROPERTY(QDateTime firstPickableDate READ firstPickableDateTime NOTIFY selectedDateChanged)
    Q_PROPERTY(QDateTime lastPickableDate READ lastPickableDateTime NOTIFY selectedDateChanged)
    Q_PROPERTY(pennawick::RecordListModel* history READ history CONSTANT)
    Q_PROPERTY(bool historyLoaded READ historyLoaded NOTIFY historyChanged)

public:
    explicit UsageController(QObject* parent = nullptr);
    ~UsageController() override;

    static constexpr double kMinimumCashIn = 50.0;
    static constexpr char kAmountError[] = "Enter at least ₱50.00";
    static constexpr char kDecimalsError[] = "Enter an amount with at most two decimals";
    static constexpr char kCashInFallback[] = "Unable to start cash in";
    static constexpr char kPaymentClosedNotice[] = "Payment page closed. Wallet updates after payment confirmation.";
    // From this available width the wallet panel stands beside the meters.
    static constexpr double kWideLayoutWidth = 760;
    static constexpr double kWalletPanelWidth = 260;

    // --- Rules ---
    // The trimmed text as an amount that may be cashed in: a finite number of at least 50 in whole
    // centavos.
    static std::optional<double> cashInAmountOf(const QString& text);
    // "" when the text is an amount to send; "Enter at least ₱50.00" for what is no number of at
    // least 50; "Enter an amount with at most two decimals" for a fraction of a centavo.
    Q_INVOKABLE static QString amountError(const QString& text);
    // used / free clamped to 0..1; 0 when there are no free units.
    Q_INVOKABLE static double meterFill(qint64 used, qint64 free);
    Q_INVOKABLE static bool isWideLayout(double width) { return width >= kWideLayoutWidth; }
    // Green for paid, completed and success; red for failed, cancelled and expired; amber otherwise.
    Q_INVOKABLE static QColor statusColor(const QString& status);
    // The trimmed status ("pending" when empty) with only its first letter in upper case.
    Q_INVOKABLE static QString statusLabel(const QString& status);
    // check_circle when paid, error when failed, schedule otherwise.
    Q_INVOKABLE static QString statusIcon(const pennawick::WalletTopupModel& topup);
    // The provider amount when it is above 0, else the amount.
    Q_INVOKABLE static double checkoutAmount(const pennawick::WalletTopupModel& topup);
    // "Checkout amount: ₱101.50" when the checkout amount differs from the amount, else "".
    Q_INVOKABLE static QString checkoutLine(const pennawick::WalletTopupModel& topup);
    // "Jan 5, 2026 3:07 PM", or "Date unavailable".
    Q_INVOKABLE static QString createdText(const pennawick::WalletTopupModel& topup);
    Q_INVOKABLE static bool showsPaymentLink(const pennawick::WalletTopupModel& topup);
    static QColor walletAccent() { return QColor::fromRgba(0xFF06B6D4); }
    Q_INVOKABLE static QColor accentColor() { return walletAccent(); }

    // --- State ---
    int refreshToken() const { return m_refreshToken; }
    void setRefreshToken(int token);
    bool refreshing() const { return m_refreshing; }

    double balance() const;
    QString balanceText() const;
    bool balanceNegative() const { return balance() < 0; }
    QVariantList meters() const;

    const QString& cashInAmount() const { return m_cashInAmount; }
    void setCashInAmount(const QString& text);
    bool cashInBusy() const { return m_cashInBusy; }
    const QString& cashInError() const { return m_cashInError; }

    const QDate& selectedDate() const { return m_selectedDate; }
    QString selectedDateText() const;
    // Today on the program's clock.
    QDate today() const;
    QDate firstPickableDate() const;
    QDate lastPickableDate() const;
    QDateTime selectedDateTime() const { return m_selectedDate.startOfDay(); }
    QDateTime firstPickableDateTime() const { return firstPickableDate().startOfDay(); }
    QDateTime lastPickableDateTime() const { return lastPickableDate().startOfDay(); }
    RecordListModel* history() const { return m_history; }
    bool historyLoaded() const { return m_historyLoaded; }

    // --- Operations ---
    // Reads wallet and usage again; ignored while a refresh runs.
    Q_INVOKABLE void refresh();
    // A fresh dialog: "100", not busy, no error.
    Q_INVOKABLE void openCashIn();
    // The dialog was closed: a request still running changes nothing when it ends.
    Q_INVOKABLE void dismissCashIn();
    Q_INVOKABLE void submitCashIn();
    // Starts following the history (the page calls it once it is built).
    Q_INVOKABLE void start();
    // A picked day becomes the chosen day (kept within the picker's range).
    void pickDate(const QDate& day);
    Q_INVOKABLE void pick(const QDateTime& day) { pickDate(day.toLocalTime().date()); }
    // "Open payment link" of a pending top-up.
    Q_INVOKABLE void openPayment(const QString& paymentUrl, const QString& topupId);
    // The payment page pushed by paymentPageRequested has closed.
    Q_INVOKABLE void paymentPageClosed(bool afterCashIn);

Q_SIGNALS:
    void refreshTokenChanged();
    void refreshingChanged();
    void walletChanged();
    void cashInChanged();
    void selectedDateChanged();
    void historyChanged();
    // The dialog is done (a cash-in started): the page closes it.
    void cashInAccepted();
    // The page pushes the payment page; with afterCashIn it calls paymentPageClosed(true) when that
    // page closes.
    void paymentPageRequested(const QString& paymentUrl, const QString& topupId, bool afterCashIn);

private:
    QCoro::Task<void> runRefresh();
    QCoro::Task<void> runCashIn(double amount, quint64 dialog);
    QCoro::Task<void> afterPayment();
    void followDay();
    void setCashIn(const QString& amount, bool busy, const QString& error);

    int m_refreshToken = 0;
    bool m_tokenSeen = false;
    bool m_refreshing = false;

    QString m_cashInAmount = QStringLiteral("100");
    bool m_cashInBusy = false;
    QString m_cashInError;
    LoadGeneration m_dialogs;

    QDate m_selectedDate;
    RecordListModel* m_history;
    bool m_historyLoaded = false;
    bool m_started = false;
    Subscription m_daySubscription;
};

}  // namespace pennawick
