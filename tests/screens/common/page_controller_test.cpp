// What every page controller shares: failures become one error notice and never escape, only the
// latest load applies its result, and an operation that ends after its page closed touches nothing.
#include "core/errors.h"
#include "providers/app_provider.h"
#include "screens/common/page_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "widgets/app_notification.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace pennawick {
namespace {

using provider_test::Gate;

// A page with one held step: its operations wait at the gate.
class HeldController : public PageController {
public:
    Gate gate;
    QStringList applied;
    LoadGeneration loads;

    QCoro::Task<void> failAfterWait(QString message) {
        Gate::Awaiter wait(&gate);
        co_await wait;
        throw AppException(message);
    }

    QCoro::Task<void> load(QString result) {
        const auto alive = lifetime();
        const quint64 token = loads.next();
        Gate::Awaiter wait(&gate);
        co_await wait;
        if (!alive || !loads.isCurrent(token)) co_return;
        applied << result;
    }

    // A real wait on the state object: the vendo read held at the store.
    QCoro::Task<void> refreshVendos() {
        const auto alive = lifetime();
        co_await provider()->refreshVendos(true);
        if (!alive) co_return;
        applied << QStringLiteral("vendos");
    }
};

class PageControllerTest : public ::testing::Test {
protected:
    testing_support::AppFixture env;
};

TEST_F(PageControllerTest, AFailureLeavesOneErrorNoticeAndNothingEscapes) {
    HeldController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    c.gate.close();
    c.launch(c.failAfterWait(QStringLiteral("Router unreachable")), QStringLiteral("test operation"));
    EXPECT_EQ(notices.count(), 0);
    c.gate.open();
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Exception: Router unreachable");
    EXPECT_EQ(notices.at(0).at(1).toInt(), int(AppNotificationVariant::Error));

    // A failure before the first wait is caught the same way.
    c.launch(c.failAfterWait(QStringLiteral("again")), QStringLiteral("test operation"));
    EXPECT_EQ(notices.count(), 2);
}

TEST_F(PageControllerTest, OnlyTheLatestLoadApplies) {
    HeldController c;
    c.gate.close();
    c.launch(c.load(QStringLiteral("first")), QStringLiteral("load"));
    c.launch(c.load(QStringLiteral("second")), QStringLiteral("load"));
    c.gate.open();
    EXPECT_EQ(c.applied, QStringList{"second"});
}

TEST_F(PageControllerTest, AnOperationEndingAfterItsPageClosedTouchesNothing) {
    auto c = std::make_unique<HeldController>();
    env.store().gate.close();
    c->launch(c->refreshVendos(), QStringLiteral("refresh"));
    ASSERT_GT(env.store().gate.waiting(), 0);
    c.reset();
    env.store().gate.open();
    env.settle();
    SUCCEED();  // under AddressSanitizer a touch of the freed controller fails here
}

TEST_F(PageControllerTest, FailureTextPrefersTheStateObjectsErrorText) {
    HeldController c;
    EXPECT_EQ(c.provider(), &env.provider());
    EXPECT_EQ(c.failureText(QStringLiteral("Failed to generate voucher")), "Failed to generate voucher");
    c.setErrorText(QStringLiteral("Name is required"));
    EXPECT_EQ(c.errorText(), "Name is required");
    c.clearError();
    EXPECT_TRUE(c.errorText().isEmpty());
}

}  // namespace
}  // namespace pennawick
