#pragma once
// The state object on the test fixture, with connections pointed at its loopback router, timers and
// clock in the test's hand, and the backend's usage calls recorded.
#include "support/app_fixture.h"
#include "support/provider_fakes.h"

#include "core/errors.h"
#include "fakes/fake_router.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "services/database_service.h"
#include "services/mikrotik_service.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace provider_router_test {

using namespace pennawick;
using namespace provider_test;
using namespace std::chrono_literals;
using fakes::FakeRouter;
using testing_support::run;

inline const QString kUid = QStringLiteral("operator-1");

inline void settle() {
    testing_support::settleEvents();
}

using testing_support::finish;
using testing_support::follow;
using testing_support::Outcome;
using testing_support::start;

class RouterProviderTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Work cut off by a time-out ends once its sockets do.
        router.setResponder({});
        router.dropConnections();
        testing_support::spin(50);
        fx.destroyProvider();
    }

    // The router's settings as an edit in the program stores them.
    AppSettingsModel routerSettings(QString prefix = QString(), qint64 codeLength = 5,
                                    QString mode = QStringLiteral("usernamePassword")) const {
        return AppSettingsModel(prefix, codeLength, false, router.host(), router.port(), "admin", "secret", Value(mode));
    }

    // Written through the state object's own service once it exists, so its cache sees the write.
    QString addConnection(const QString& name, const AppSettingsModel& settings) {
        DatabaseService& db = provider ? provider->databaseService() : *records;
        auto c = run(db.createMikrotikConnection(name, kUid));
        run(db.saveConnectionSettings(kUid, c.connectionId(), settings));
        return c.connectionId();
    }

    void make() {
        provider = &fx.makeProvider({nullptr, functions.baseUrl()});
        QObject::connect(provider, &AppProvider::changed, [this] { ++notifications; });
        settle();
    }

    // With the first wallet and usage documents' coalesced notification let through.
    void signIn() {
        make();
        ASSERT_TRUE(fx.signIn());
        notifications = 0;
    }

    static VoucherButtonModel button(QString profile, double amount = 20.0,
                                     std::chrono::seconds validity = 90min, std::chrono::seconds expiry = 125min) {
        return VoucherButtonModel("b1", validity, expiry, amount, std::move(profile), 0);
    }

    // The first sentence that the router received with this command word.
    QStringList receivedCommand(const QString& command) const {
        for (const auto& s : router.received())
            if (!s.isEmpty() && s.first() == command) return s;
        return {};
    }

    testing_support::AppFixture fx{{.signIn = false, .manualTime = true, .deferProvider = true}};
    FakeRouter& router = fx.router();
    ManualClock& clock = fx.clock();
    FakeTimers& timers = fx.timers();
    UsageRecorder functions;
    EmbeddedDocumentStore* const embedded = &fx.embedded();
    GatedStore* const store = &fx.store();
    DatabaseService* const records = &fx.records();
    int notifications = 0;
    AppProvider* provider = nullptr;
};

}  // namespace provider_router_test
