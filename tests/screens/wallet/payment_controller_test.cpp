// The payment page's state on the signed-in program: opening the address through the recording
// browser, and the followed top-up turning the page paid or failed.
#include "core/value.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "screens/wallet/payment_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "widgets/app_notification.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pennawick {
namespace {

using testing_support::AppFixture;
using testing_support::waitUntil;

class PaymentControllerTest : public ::testing::Test {
protected:
    AppFixture env;
    void setStatus(const QString& id, const QString& status) {
        testing_support::finish(env.embedded().merge(
            QStringLiteral("users/%1/billing/wallet/topups/%2").arg(env.uid(), id), ValueMap{{"status", status}}));
    }
    std::unique_ptr<PaymentController> open(const QString& url, const QString& id) {
        auto c = std::make_unique<PaymentController>();
        c->setPaymentUrl(url);
        c->setTopupId(id);
        c->start();
        env.settle();
        return c;
    }
};

TEST_F(PaymentControllerTest, AnInvalidAddressOpensNothing) {
    for (const char* address : {"javascript:alert(1)", "https:/x", "/checkout/1", "http://10.0.0.1/pay"}) {
        auto c = open(QString::fromUtf8(address), QString());
        EXPECT_EQ(c->errorText(), "Invalid payment URL.") << address;
        EXPECT_FALSE(c->opened());
        EXPECT_EQ(c->headline(), "Opening payment page");
    }
    EXPECT_TRUE(env.urls().requested.isEmpty());
}

TEST_F(PaymentControllerTest, ADeclinedOpeningCanBeRetried) {
    env.urls().succeed = false;
    auto c = open(QStringLiteral("https://pay.example.com/t1"), QString());
    ASSERT_EQ(env.urls().requested.size(), 1);
    EXPECT_EQ(env.urls().requested[0], QUrl("https://pay.example.com/t1"));
    EXPECT_EQ(c->errorText(), "Unable to open the payment link in your browser.");
    EXPECT_EQ(c->headline(), "Opening payment page");
    EXPECT_EQ(c->icon(), "payments");
    // A blank id: nothing followed.
    EXPECT_FALSE(c->following());

    env.urls().succeed = true;
    c->openExternally();
    EXPECT_EQ(c->errorText(), "");
    EXPECT_TRUE(c->opened());
    EXPECT_EQ(c->headline(), "Payment opened in your browser");
    EXPECT_EQ(c->icon(), "open_in_browser");
    EXPECT_EQ(c->detail(), "Complete the payment in your browser. This page will update after payment confirmation.");
}

TEST_F(PaymentControllerTest, PendingToPaidRefreshesTheWalletOnceWithOneNotice) {
    const QString id = env.seedTopup(100, "pending", QDateTime::currentDateTime(), "https://pay.example.com/x");
    auto c = open(QStringLiteral("https://pay.example.com/x"), id);
    QSignalSpy notices(c.get(), &PageController::noticeShown);
    EXPECT_TRUE(c->following());
    EXPECT_TRUE(c->opened());
    EXPECT_EQ(c->view(), "opened");

    // The wallet the refresh reads.
    env.seedWallet(100, 100);
    setStatus(id, "paid");
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices[0][0].toString(), "Payment successful. Wallet balance has been updated.");
    EXPECT_EQ(notices[0][1].toInt(), AppNotificationVariant::Success);
    EXPECT_EQ(env.provider().wallet().balance(), 100.0);
    EXPECT_TRUE(c->paid());
    EXPECT_EQ(c->headline(), "Payment successful");
    EXPECT_EQ(c->detail(), "Your wallet balance has been refreshed for this cash-in request.");
    EXPECT_EQ(c->icon(), "check_circle");

    // A repeated paid update does nothing.
    testing_support::finish(env.embedded().merge(
        QStringLiteral("users/%1/billing/wallet/topups/%2").arg(env.uid(), id), ValueMap{{"paidAtMs", 5}}));
    env.settle();
    testing_support::spin(100);
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(PaymentControllerTest, AFailedStatusShowsItsTextUntilALaterPaid) {
    const QString id = env.seedTopup(100, "pending", QDateTime::currentDateTime());
    auto c = open(QStringLiteral("https://pay.example.com/x"), id);
    QSignalSpy notices(c.get(), &PageController::noticeShown);
    setStatus(id, "EXPIRED");
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices[0][0].toString(), "Payment expired. Please try again if needed.");
    EXPECT_EQ(notices[0][1].toInt(), AppNotificationVariant::Error);
    EXPECT_EQ(c->errorText(), "Payment expired. Please try again if needed.");
    EXPECT_EQ(c->view(), "failed");
    EXPECT_EQ(c->headline(), "Payment not completed");

    setStatus(id, "paid");
    ASSERT_TRUE(waitUntil([&] { return c->paid(); }));
    EXPECT_FALSE(c->failed());
    EXPECT_EQ(c->errorText(), "");
    EXPECT_EQ(c->view(), "paid");
}

TEST_F(PaymentControllerTest, AnIdWithBlanksAroundFollowsTheTopup) {
    const QString id = env.seedTopup(100, "pending", QDateTime::currentDateTime(), "https://pay.example.com/x");
    auto c = open(QStringLiteral("https://pay.example.com/x"), QStringLiteral(" ") + id + QStringLiteral("\n"));
    EXPECT_TRUE(c->following());
    setStatus(id, "paid");
    ASSERT_TRUE(waitUntil([&] { return c->paid(); }));
    EXPECT_EQ(c->view(), "paid");
}

TEST_F(PaymentControllerTest, AMissingTopupGivesNoUpdate) {
    auto c = open(QStringLiteral("https://pay.example.com/x"), QStringLiteral("notYetWritten"));
    testing_support::spin(100);
    EXPECT_TRUE(c->following());
    EXPECT_EQ(c->view(), "opened");
}

}  // namespace
}  // namespace pennawick
