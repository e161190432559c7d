// The wallet page's rules and operations on the signed-in program: meters and balance from the state
// object, one refresh at a time, the cash-in dialog against the local backend stand-in, and the
// chosen day's history from the live day query.
#include "core/value.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "screens/wallet/payment_controller.h"
#include "screens/wallet/usage_controller.h"
#include "services/database_service.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "widgets/app_notification.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>

namespace pennawick {
namespace {

using testing_support::AppFixture;
using testing_support::waitUntil;

// ---- rules ----

struct AmountCase {
    const char* text;
    const char* error;  // none when the amount is sent
    friend void PrintTo(const AmountCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};
class CashInAmount : public ::testing::TestWithParam<AmountCase> {};

const char* const kAtLeast = "Enter at least ₱50.00";
const char* const kDecimals = "Enter an amount with at most two decimals";

TEST_P(CashInAmount, OnlyAFiniteNumberOfAtLeast50InWholeCentavosIsSent) {
    const auto& c = GetParam();
    const QString error = UsageController::amountError(QString::fromUtf8(c.text));
    EXPECT_EQ(error, c.error ? QString::fromUtf8(c.error) : QString());
    EXPECT_EQ(UsageController::cashInAmountOf(QString::fromUtf8(c.text)).has_value(), c.error == nullptr);
}
INSTANTIATE_TEST_SUITE_P(Texts, CashInAmount,
                         ::testing::Values(AmountCase{"49.99", kAtLeast}, AmountCase{"50", nullptr},
                                           AmountCase{"  50  ", nullptr}, AmountCase{"100.5", nullptr},
                                           AmountCase{"100.55", nullptr}, AmountCase{"100.550", nullptr},
                                           AmountCase{"100.555", kDecimals}, AmountCase{"50.001", kDecimals},
                                           AmountCase{"49.999", kAtLeast},
                                           AmountCase{"NaN", kAtLeast}, AmountCase{"nan", kAtLeast},
                                           AmountCase{"inf", kAtLeast}, AmountCase{"Infinity", kAtLeast},
                                           AmountCase{"1e400", kAtLeast}, AmountCase{"", kAtLeast},
                                           AmountCase{"abc", kAtLeast}, AmountCase{"-100", kAtLeast}));

TEST(CashInAmountValue, IsTheTrimmedNumber) {
    EXPECT_EQ(UsageController::cashInAmountOf(" 50 "), 50.0);
    EXPECT_EQ(UsageController::cashInAmountOf("1e3"), 1000.0);
}

struct UrlCase {
    const char* address;
    bool allowed;
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }
};
class PaymentAddress : public ::testing::TestWithParam<UrlCase> {};

TEST_P(PaymentAddress, OnlyHttpsWithAHostOrHttpToThisMachineIsOpened) {
    EXPECT_EQ(PaymentController::isAllowedPaymentUrl(QString::fromUtf8(GetParam().address)), GetParam().allowed);
}
INSTANTIATE_TEST_SUITE_P(
    Addresses, PaymentAddress,
    ::testing::Values(UrlCase{"https://pay.example.com/checkout/1?x=2", true}, UrlCase{"HTTPS://pay.example.com", true},
                      UrlCase{"https://", false}, UrlCase{"https:/x", false}, UrlCase{"https:pay.example.com", false},
                      UrlCase{"/checkout/1", false}, UrlCase{"pay.example.com/checkout", false},
                      UrlCase{"javascript:alert(1)", false}, UrlCase{"ftp://pay.example.com/x", false},
                      UrlCase{"file:///etc/passwd", false}, UrlCase{"http://127.0.0.1:8080/checkout/a/b", true},
                      UrlCase{"http://[::1]:8080/checkout", true}, UrlCase{"http://localhost/checkout", true},
                      UrlCase{"http://LOCALHOST/checkout", true}, UrlCase{"http://10.0.0.1/checkout", false},
                      UrlCase{"http://127.0.0.1.example.com/checkout", false},
                      UrlCase{"http://pay.example.com/checkout", false}, UrlCase{"", false}));

struct StatusCase {
    const char* status;
    QRgb color;
    const char* label;
    const char* icon;
};
class TopupStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(TopupStatus, ColourLabelAndIcon) {
    const auto& c = GetParam();
    const WalletTopupModel topup(QStringLiteral("t1"), 100, 0, QString::fromUtf8(c.status), QStringLiteral("R"),
                                 QString(), std::nullopt);
    EXPECT_EQ(UsageController::statusColor(topup.status()), QColor::fromRgba(c.color));
    EXPECT_EQ(UsageController::statusLabel(topup.status()), QString::fromUtf8(c.label));
    EXPECT_EQ(UsageController::statusIcon(topup), QString::fromUtf8(c.icon));
}
constexpr QRgb kGreen = 0xFF15803D, kRed = 0xFFB91C1C, kAmber = 0xFFD97706;
INSTANTIATE_TEST_SUITE_P(
    Statuses, TopupStatus,
    ::testing::Values(StatusCase{"paid", kGreen, "Paid", "check_circle"}, StatusCase{"PAID", kGreen, "Paid", "check_circle"},
                      StatusCase{"completed", kGreen, "Completed", "schedule"},
                      StatusCase{"success", kGreen, "Success", "schedule"},
                      StatusCase{"failed", kRed, "Failed", "error"}, StatusCase{"Cancelled", kRed, "Cancelled", "error"},
                      StatusCase{"expired", kRed, "Expired", "error"},
                      // Amber, yet failed: the model counts "canceled" as failed.
                      StatusCase{"canceled", kAmber, "Canceled", "error"},
                      StatusCase{"pending", kAmber, "Pending", "schedule"}, StatusCase{"", kAmber, "Pending", "schedule"},
                      StatusCase{"  processing ", kAmber, "Processing", "schedule"}));

TEST(MeterFill, IsClampedAndEmptyWithoutFreeUnits) {
    EXPECT_EQ(UsageController::meterFill(0, 50), 0.0);
    EXPECT_EQ(UsageController::meterFill(25, 50), 0.5);
    EXPECT_EQ(UsageController::meterFill(80, 50), 1.0);
    EXPECT_EQ(UsageController::meterFill(7, 0), 0.0);
    EXPECT_EQ(UsageController::meterFill(-3, 10), 0.0);
}

TEST(TopupEntry, CheckoutLineDateAndPaymentLink) {
    const WalletTopupModel same(QStringLiteral("a"), 100, 0, QStringLiteral("pending"), QStringLiteral("R"), QString(),
                                std::nullopt);
    EXPECT_EQ(UsageController::checkoutLine(same), "");
    EXPECT_EQ(UsageController::createdText(same), "Date unavailable");
    EXPECT_FALSE(UsageController::showsPaymentLink(same));
    const WalletTopupModel fee(QStringLiteral("b"), 100, 101.5, QStringLiteral("pending"), QStringLiteral("R"),
                               QStringLiteral("https://pay.example.com/b"),
                               QDateTime(QDate(2026, 1, 5), QTime(15, 7)));
    EXPECT_EQ(UsageController::checkoutLine(fee), "Checkout amount: ₱101.50");
    EXPECT_EQ(UsageController::createdText(fee), "Jan 5, 2026 3:07 PM");
    EXPECT_TRUE(UsageController::showsPaymentLink(fee));
    const WalletTopupModel paid(QStringLiteral("c"), 100, 100, QStringLiteral("PAID"), QStringLiteral("R"),
                                QStringLiteral("https://pay.example.com/c"), std::nullopt);
    EXPECT_FALSE(UsageController::showsPaymentLink(paid));
}

TEST(WideLayout, StartsAt760) {
    EXPECT_FALSE(UsageController::isWideLayout(759.9));
    EXPECT_TRUE(UsageController::isWideLayout(760));
}

// ---- on the program ----

class UsageControllerTest : public ::testing::Test {
protected:
    explicit UsageControllerTest(AppFixture::Options options = {}) : env(options) {}
    AppFixture env;
    QString topupsPath() const { return QStringLiteral("users/%1/billing/wallet/topups").arg(env.uid()); }
    int topupCount() {
        return static_cast<int>(testing_support::finish(env.embedded().query(Query(topupsPath()))).size());
    }
};

class UsageWithManualTime : public UsageControllerTest {
protected:
    UsageWithManualTime() : UsageControllerTest(AppFixture::Options{.manualTime = true}) {}
};

TEST_F(UsageWithManualTime, MetersAndBalanceFollowTheStateObject) {
    UsageController c;
    QSignalSpy changed(&c, &UsageController::walletChanged);
    // Before any usage document: the empty day with its free units.
    QVariantList meters = c.meters();
    ASSERT_EQ(meters.size(), 3);
    EXPECT_EQ(meters[0].toMap().value("label"), "Reads");
    EXPECT_EQ(meters[0].toMap().value("usageText"), "0 / 50 free");
    EXPECT_EQ(meters[2].toMap().value("usageText"), "0 / 10 free");
    EXPECT_EQ(c.balanceText(), "₱0.00");
    EXPECT_FALSE(c.balanceNegative());

    const QString key = DatabaseService::currentBillingDateKey(env.clock());
    testing_support::finish(env.embedded().set(
        QStringLiteral("users/%1/usage_daily/%2").arg(env.uid(), key),
        ValueMap{{"dateKey", key}, {"readUnits", 53}, {"freeReadUnits", 50}, {"billableReadUnits", 3}, {"writeUnits", 20},
                 {"deleteUnits", 4}, {"freeDeleteUnits", 0}}));
    env.seedWallet(-5);
    env.settle();
    EXPECT_GT(changed.count(), 0);
    meters = c.meters();
    const QVariantMap reads = meters[0].toMap(), writes = meters[1].toMap(), deletes = meters[2].toMap();
    EXPECT_EQ(reads.value("usageText"), "53 / 50 free");
    EXPECT_EQ(reads.value("fill").toDouble(), 1.0);
    EXPECT_EQ(reads.value("billableText"), "3 billable unit(s)");
    EXPECT_EQ(writes.value("label"), "Writes");
    EXPECT_EQ(writes.value("fill").toDouble(), 0.4);
    EXPECT_EQ(writes.value("billableText"), "");
    EXPECT_EQ(deletes.value("usageText"), "4 / 0 free");
    EXPECT_EQ(deletes.value("fill").toDouble(), 0.0);
    EXPECT_EQ(c.balanceText(), "-₱5.00");
    EXPECT_TRUE(c.balanceNegative());

    env.seedWallet(1234.5);
    EXPECT_EQ(c.balanceText(), "₱1,234.50");
}

TEST_F(UsageControllerTest, RefreshRunsOneAtATimeAndTheFirstTokenStartsNone) {
    UsageController c;
    QSignalSpy refreshing(&c, &UsageController::refreshingChanged);
    c.setRefreshToken(0);
    c.setRefreshToken(0);
    env.settle();
    EXPECT_EQ(refreshing.count(), 0);

    env.store().gate.close();
    c.setRefreshToken(1);
    EXPECT_FALSE(c.refreshing());  // after the next frame
    env.settle();
    EXPECT_TRUE(c.refreshing());
    const int held = env.store().gate.waiting();
    EXPECT_GT(held, 0);
    c.refresh();  // ignored while one runs
    c.setRefreshToken(1);
    env.settle();
    EXPECT_EQ(env.store().gate.waiting(), held);
    env.store().gate.open();
    ASSERT_TRUE(waitUntil([&] { return !c.refreshing(); }));
    EXPECT_EQ(refreshing.count(), 2);

    // Each raised token refreshes once more.
    c.setRefreshToken(2);
    ASSERT_TRUE(waitUntil([&] { return refreshing.count() == 4; }));
    EXPECT_FALSE(c.refreshing());
}

TEST_F(UsageControllerTest, AnAmountBelowTheMinimumOrWithMoreThanTwoDecimalsIsRefusedInTheDialogWithoutARequest) {
    UsageController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    c.openCashIn();
    EXPECT_EQ(c.cashInAmount(), "100");
    for (const char* text : {"49.99", "", "NaN", "1e400", "ten"}) {
        c.setCashInAmount(QString::fromUtf8(text));
        c.submitCashIn();
        EXPECT_EQ(c.cashInError(), "Enter at least ₱50.00") << text;
        EXPECT_FALSE(c.cashInBusy());
    }
    // A fraction of a centavo is refused here too, not by the backend.
    c.setCashInAmount(QStringLiteral("100.005"));
    c.submitCashIn();
    EXPECT_EQ(c.cashInError(), "Enter an amount with at most two decimals");
    EXPECT_FALSE(c.cashInBusy());
    env.settle();
    EXPECT_EQ(topupCount(), 0);
    EXPECT_EQ(notices.count(), 0);
    // A new dialog starts afresh.
    c.openCashIn();
    EXPECT_EQ(c.cashInAmount(), "100");
    EXPECT_EQ(c.cashInError(), "");
}

TEST_F(UsageControllerTest, ACashInPushesThePaymentPageAndItsCloseRefreshesWithANotice) {
    UsageController c;
    QSignalSpy accepted(&c, &UsageController::cashInAccepted);
    QSignalSpy pushed(&c, &UsageController::paymentPageRequested);
    QSignalSpy notices(&c, &PageController::noticeShown);
    c.openCashIn();
    c.setCashInAmount(QStringLiteral(" 150 "));
    c.submitCashIn();
    EXPECT_TRUE(c.cashInBusy());
    ASSERT_TRUE(waitUntil([&] { return pushed.count() == 1; }));
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(c.cashInBusy());
    const QString url = pushed[0][0].toString(), id = pushed[0][1].toString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:"))) << url.toStdString();
    EXPECT_TRUE(url.contains(QStringLiteral("/checkout/")));
    EXPECT_TRUE(PaymentController::isAllowedPaymentUrl(url));
    EXPECT_TRUE(pushed[0][2].toBool());
    EXPECT_EQ(topupCount(), 1);
    const auto topup = testing_support::finish(env.embedded().get(topupsPath() + QLatin1Char('/') + id));
    EXPECT_EQ(topup.data.value("amount").toDouble(), 150.0);

    c.paymentPageClosed(true);
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices[0][0].toString(), "Payment page closed. Wallet updates after payment confirmation.");
    EXPECT_EQ(notices[0][1].toInt(), AppNotificationVariant::Info);
    // A page opened from the history closes without anything further.
    c.paymentPageClosed(false);
    env.settle();
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(UsageControllerTest, ABackendRefusalIsShownInTheDialogAndAsANotice) {
    UsageController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    QSignalSpy pushed(&c, &UsageController::paymentPageRequested);
    provider_test::FixedReplyServer refusing(400, R"({"error":"Amount is too large."})");
    env.provider().databaseService().setFunctionsBaseUrl(refusing.baseUrl());
    c.openCashIn();
    c.submitCashIn();
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(c.cashInError(), "Amount is too large.");
    EXPECT_EQ(notices[0][0].toString(), "Amount is too large.");
    EXPECT_EQ(notices[0][1].toInt(), AppNotificationVariant::Error);
    EXPECT_FALSE(c.cashInBusy());
    EXPECT_EQ(pushed.count(), 0);
    // The dialog stays for another try.
    c.submitCashIn();
    ASSERT_TRUE(waitUntil([&] { return refusing.requests() == 2; }));
}

TEST_F(UsageControllerTest, ADialogClosedWhileTheRequestRunsChangesNothingAfterwards) {
    UsageController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    QSignalSpy pushed(&c, &UsageController::paymentPageRequested);
    QSignalSpy accepted(&c, &UsageController::cashInAccepted);
    c.openCashIn();
    c.submitCashIn();
    c.dismissCashIn();
    ASSERT_TRUE(waitUntil([&] { return topupCount() == 1; }));
    env.settle();
    testing_support::spin(100);
    EXPECT_EQ(pushed.count(), 0);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(UsageControllerTest, TheChosenDaysHistoryComesFromThatDaysTopups) {
    const QDate today = QDate::currentDate();
    const QString lateYesterday = env.seedTopup(75, "paid", QDateTime(today.addDays(-1), QTime(23, 59)));
    const QString thisMorning = env.seedTopup(100, "pending", QDateTime(today, QTime(0, 1)), "https://pay.example.com/1");
    const QString thisNoon = env.seedTopup(200, "failed", QDateTime(today, QTime(12, 0)));
    // More than the latest 25 on one past day.
    const QDate busy = today.addDays(-3);
    for (int i = 0; i < 30; ++i) env.seedTopup(50 + i, "paid", QDateTime(busy, QTime(8, i)));

    UsageController c;
    EXPECT_EQ(c.selectedDateText(), "Today");
    EXPECT_EQ(c.firstPickableDate(), QDate(today.year() - 3, 1, 1));
    EXPECT_EQ(c.lastPickableDate(), QDate(today.year() + 3, 1, 1));
    c.start();
    ASSERT_TRUE(waitUntil([&] { return c.historyLoaded(); }));
    ASSERT_EQ(c.history()->count(), 2);
    EXPECT_EQ(c.history()->idAt(0), thisNoon);
    EXPECT_EQ(c.history()->idAt(1), thisMorning);

    c.pickDate(today.addDays(-1));
    EXPECT_EQ(c.selectedDateText(), QLocale(QLocale::English, QLocale::UnitedStates).toString(today.addDays(-1), "MMM d, yyyy"));
    ASSERT_TRUE(waitUntil([&] { return c.historyLoaded() && c.history()->count() == 1; }));
    EXPECT_EQ(c.history()->idAt(0), lateYesterday);

    c.pickDate(busy);
    ASSERT_TRUE(waitUntil([&] { return c.historyLoaded() && c.history()->count() == 30; }));

    c.pickDate(today.addDays(-2));
    ASSERT_TRUE(waitUntil([&] { return c.historyLoaded(); }));
    EXPECT_EQ(c.history()->count(), 0);

    // Live: a top-up created on the chosen day joins.
    c.pickDate(today);
    ASSERT_TRUE(waitUntil([&] { return c.history()->count() == 2; }));
    const QString later = env.seedTopup(300, "pending", QDateTime(today, QTime(23, 58)));
    ASSERT_TRUE(waitUntil([&] { return c.history()->count() == 3; }));
    EXPECT_EQ(c.history()->idAt(0), later);
}

// The payment page judges the address: a bad one is said there, and the page still follows the
// top-up, so every pending top-up with a link opens it.
TEST_F(UsageControllerTest, APaymentLinkOpensThePaymentPageWhateverItsAddress) {
    UsageController c;
    QSignalSpy pushed(&c, &UsageController::paymentPageRequested);
    QSignalSpy notices(&c, &PageController::noticeShown);
    c.openPayment(QString(), QStringLiteral("t0"));
    EXPECT_EQ(pushed.count(), 0);
    const char* addresses[] = {"javascript:alert(1)", "http://pay.example.com/t1", "not a link", "https://pay.example.com/t1"};
    for (const char* address : addresses) {
        pushed.clear();
        c.openPayment(QString::fromUtf8(address), QStringLiteral("t1"));
        ASSERT_EQ(pushed.count(), 1) << address;
        EXPECT_EQ(pushed[0][0].toString(), QString::fromUtf8(address));
        EXPECT_EQ(pushed[0][1].toString(), "t1");
        EXPECT_FALSE(pushed[0][2].toBool());
    }
    EXPECT_EQ(notices.count(), 0);
    EXPECT_TRUE(env.urls().requested.isEmpty());
}

}  // namespace
}  // namespace pennawick
