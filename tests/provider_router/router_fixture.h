#pragma once
// A signed-in state object on the embedded store with one connection pointed at the loopback
// router, timers and clock in the test's hand.
#include "provider/provider_fixture.h"

#include "core/errors.h"
#include "fakes/fake_router.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "services/database_service.h"
#include "services/mikrotik_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJSEngine>
#include <QJsonObject>
#include <QTemporaryDir>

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
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

using testing_support::finish;
using testing_support::follow;
using testing_support::Outcome;
using testing_support::start;

class RouterProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(router.listen());
        embedded = std::make_unique<EmbeddedDocumentStore>(dir.filePath("store.sqlite"));
        store = std::make_unique<GatedStore>(embedded.get());
        QFile account(dir.filePath("account.json"));
        ASSERT_TRUE(account.open(QIODevice::WriteOnly));
        account.write(QJsonDocument(QJsonObject{{"uid", kUid}, {"signedIn", false}}).toJson());
        account.close();
        auth = std::make_unique<EmbeddedAuthClient>(dir.filePath("account.json"));
        records = std::make_unique<DatabaseService>(embedded.get(), nullptr, &clock);
    }

    void TearDown() override {
        // Work cut off by a time-out ends once its sockets do.
        router.setResponder({});
        router.dropConnections();
        testing_support::spin(50);
        provider.reset();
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
        AppProviderDeps deps;
        deps.store = store.get();
        deps.authClient = auth.get();
        deps.clock = &clock;
        deps.timers = &timers;
        deps.functionsBaseUrl = functions.baseUrl();
        provider = std::make_unique<AppProvider>(deps);
        QObject::connect(provider.get(), &AppProvider::changed, [this] { ++notifications; });
        settle();
    }

    void signIn() {
        make();
        ASSERT_TRUE(run(provider->signInWithGoogle()));
        settle();
        // The first wallet and usage documents' coalesced notification.
        timers.advance(900);
        settle();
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

    QTemporaryDir dir;
    FakeRouter router;
    ManualClock clock{utcMs("2025-03-06T04:00:00.000Z"), 1'000'000};
    FakeTimers timers{clock};
    UsageRecorder functions;
    std::unique_ptr<EmbeddedDocumentStore> embedded;
    std::unique_ptr<GatedStore> store;
    std::unique_ptr<EmbeddedAuthClient> auth;
    std::unique_ptr<DatabaseService> records;
    int notifications = 0;
    std::unique_ptr<AppProvider> provider;
};

}  // namespace provider_router_test
