#pragma once
// The signed-in program that the state object's, controllers' and pages' tests run on: the state
// object on an embedded store in a temporary folder (behind a gate, so a test can hold or fail store
// calls), the embedded sign-in of a local account, the local backend stand-in, a loopback router, and
// recording clipboard, folders and browser. Seeding helpers write through the state object's own data
// service, so its caches see the writes.
#include "fakes/fake_router.h"
#include "fakes/paying_browser.h"
#include "models/app_settings_model.h"
#include "models/vendo_model.h"
#include "models/voucher_button_model.h"
#include "platform/clipboard.h"
#include "platform/url_opener.h"
#include "platform/user_folders.h"
#include "support/provider_fakes.h"

#include <QDateTime>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace pennawick {
class AppProvider;
class AuthClient;
class Connectivity;
class DatabaseService;
class EmbeddedAuthClient;
class EmbeddedDocumentStore;
class LocalBackend;
class LocalTokenSigner;
}  // namespace pennawick

namespace testing_support {

// Turns the event loop until the store of every live fixture has answered every call and
// `quietRounds` rounds in a row asked nothing new of it (at most 10 s).
void settleEvents(int quietRounds = 10);

class AppFixture {
public:
    struct Options {
        bool signIn = true;
        // A clock and timers in the test's hand instead of the system's.
        bool manualTime = false;
        // No state object until makeProvider(): for tests that write records first or give it
        // another sign-in, functions address or connectivity. `signIn` does not apply then.
        bool deferProvider = false;
        // The embedded store's work on a thread of its own, as the program runs it; false does
        // every store call on the caller's thread, finished before it is first awaited.
        bool storeOnItsOwnThread = true;
    };
    // What a test may give the state object instead of the fixture's own.
    struct ProviderParts {
        pennawick::AuthClient* authClient = nullptr;
        QUrl functionsBaseUrl{};
        pennawick::Connectivity* connectivity = nullptr;
    };
    AppFixture();
    explicit AppFixture(Options options);
    ~AppFixture();
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    pennawick::AppProvider& provider() { return *m_provider; }
    bool hasProvider() const { return m_provider != nullptr; }
    // A new state object (the one before is destroyed first); nothing has run on the event loop yet.
    pennawick::AppProvider& makeProvider();
    pennawick::AppProvider& makeProvider(ProviderParts parts);
    void destroyProvider();
    // Writes the local account anew, signed in (a session to restore at start) or not, with a new
    // sign-in client and backend stand-in on it; destroys the state object that used the old ones.
    void resetAccount(bool signedIn);
    pennawick::EmbeddedAuthClient& auth() { return *m_auth; }
    QUrl backendUrl() const;
    // A data service of the fixture's own on the embedded store (not behind the gate), for records
    // written or read beside the state object's.
    pennawick::DatabaseService& records() { return *m_records; }
    provider_test::GatedStore& store() { return *m_store; }
    pennawick::EmbeddedDocumentStore& embedded() { return *m_embedded; }
    fakes::FakeRouter& router() { return m_router; }
    pennawick::RecordingClipboard& clipboard() { return m_clipboard; }
    pennawick::RecordingUrlOpener& urls() { return m_urls; }
    pennawick::FixedUserFolders& folders() { return *m_folders; }
    // Only with Options::manualTime.
    pennawick::ManualClock& clock() { return *m_clock; }
    // Without manual time the state object's clock runs with the system's, moved by this much
    // (0 unless a test moves it).
    void shiftClock(qint64 ms) { m_shifted.shiftMs = ms; }
    provider_test::FakeTimers& timers() { return *m_timers; }
    const QString& uid() const { return m_uid; }
    QString folder() const { return m_dir.path(); }

    bool signIn();
    void signOut();
    // Lets queued work and (with manual time) the coalesced notifications run: the event loop
    // turns until the store has answered every call and nothing new is asked of it.
    void settle();

    // Settings that point at the loopback router (user "admin", password "secret").
    pennawick::AppSettingsModel routerSettings(QString prefix = QString()) const;
    // A connection with settings (the loopback router's unless given); returns its id. The state
    // object's connection list is reloaded.
    QString seedConnection(const QString& name);
    QString seedConnection(const QString& name, const pennawick::AppSettingsModel& settings);
    // A voucher button of a connection; returns its id.
    QString seedButton(const QString& connectionId, double amount, qint64 validityMinutes, qint64 expiryMinutes,
                       const QString& profile = QString(), qint64 order = 0);
    pennawick::VendoModel seedVendo(const QString& name, const QString& key, const QString& vlan = QString());
    // A sale as the backend writes it.
    void seedSale(const QString& vendoId, double amount, const QDateTime& at, const QString& code = QStringLiteral("CODE"));
    void seedCoinsOut(const QString& vendoId, double amount, qint64 transactions, const QDateTime& at,
                      const QDateTime& from = QDateTime());
    // A top-up as the backend writes it; returns its id.
    QString seedTopup(double amount, const QString& status, const QDateTime& createdAt,
                      const QString& paymentUrl = QString());
    void seedWallet(double balance, double totalCashIn = 0, double totalSpent = 0);
    // Reloads the state object's lists after seeding.
    void reload();

private:
    Options m_options;
    QString m_uid;
    QTemporaryDir m_dir;
    std::unique_ptr<pennawick::ManualClock> m_clock;
    struct ShiftedClock final : pennawick::Clock {
        qint64 shiftMs = 0;
        qint64 nowMs() const override { return pennawick::Clock::system().nowMs() + shiftMs; }
        qint64 monotonicMs() const override { return pennawick::Clock::system().monotonicMs(); }
    };
    ShiftedClock m_shifted;
    std::unique_ptr<provider_test::FakeTimers> m_timers;
    std::unique_ptr<pennawick::EmbeddedDocumentStore> m_embedded;
    // Makes the store known to settleEvents() for as long as it lives.
    class StoreRegistration {
    public:
        explicit StoreRegistration(const pennawick::EmbeddedDocumentStore* store);
        ~StoreRegistration();
        StoreRegistration(const StoreRegistration&) = delete;
        StoreRegistration& operator=(const StoreRegistration&) = delete;

    private:
        const pennawick::EmbeddedDocumentStore* m_store;
    };
    std::unique_ptr<StoreRegistration> m_registration;
    std::unique_ptr<provider_test::GatedStore> m_store;
    std::shared_ptr<pennawick::LocalTokenSigner> m_signer;
    std::unique_ptr<pennawick::EmbeddedAuthClient> m_auth;
    std::unique_ptr<pennawick::LocalBackend> m_backend;
    std::unique_ptr<pennawick::DatabaseService> m_records;
    fakes::FakeRouter m_router;
    pennawick::RecordingClipboard m_clipboard;
    pennawick::RecordingUrlOpener m_urls;
    std::unique_ptr<pennawick::FixedUserFolders> m_folders;
    std::unique_ptr<pennawick::AppProvider> m_provider;
};

// The fixture for QML tests, as the context property `testEnv`: the same seeding from script.
class AppFixtureQml : public QObject {
    Q_OBJECT

public:
    explicit AppFixtureQml(AppFixture::Options options, QObject* parent = nullptr);
    AppFixture& fixture() { return m_fixture; }

    Q_INVOKABLE bool signIn() { return m_fixture.signIn(); }
    Q_INVOKABLE void signOut() { m_fixture.signOut(); }
    Q_INVOKABLE void settle() { m_fixture.settle(); }
    Q_INVOKABLE QString seedConnection(const QString& name) { return m_fixture.seedConnection(name); }
    Q_INVOKABLE QString seedButton(const QString& connectionId, double amount, int validityMinutes,
                                   int expiryMinutes, const QString& profile = QString(), int order = 0) {
        return m_fixture.seedButton(connectionId, amount, validityMinutes, expiryMinutes, profile, order);
    }
    Q_INVOKABLE QString seedVendo(const QString& name, const QString& key, const QString& vlan = QString());
    Q_INVOKABLE void seedSale(const QString& vendoId, double amount, const QDateTime& at) {
        m_fixture.seedSale(vendoId, amount, at);
    }
    Q_INVOKABLE QString seedTopup(double amount, const QString& status, const QDateTime& createdAt) {
        return m_fixture.seedTopup(amount, status, createdAt);
    }
    Q_INVOKABLE void seedWallet(double balance) { m_fixture.seedWallet(balance); }
    // Moves the program's clock to `at` (it runs on from there); resetClock() puts it back.
    Q_INVOKABLE void moveClockTo(const QDateTime& at) {
        m_fixture.shiftClock(at.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
    }
    Q_INVOKABLE void resetClock() { m_fixture.shiftClock(0); }
    Q_INVOKABLE void seedCoinsOut(const QString& vendoId, double amount, int transactions, const QDateTime& at,
                                  const QDateTime& from = QDateTime()) {
        m_fixture.seedCoinsOut(vendoId, amount, transactions, at, from);
    }
    Q_INVOKABLE void seedSaleWithCode(const QString& vendoId, double amount, const QDateTime& at, const QString& code) {
        m_fixture.seedSale(vendoId, amount, at, code);
    }
    Q_INVOKABLE void reload() { m_fixture.reload(); }
    Q_INVOKABLE QStringList copied() const { return const_cast<AppFixtureQml*>(this)->m_fixture.clipboard().copied; }
    Q_INVOKABLE QString folder() const { return m_fixture.folder(); }
    // The loopback router, for pages that talk to it.
    Q_INVOKABLE QString routerHost() const { return const_cast<AppFixtureQml*>(this)->m_fixture.router().host(); }
    Q_INVOKABLE int routerPort() const { return const_cast<AppFixtureQml*>(this)->m_fixture.router().port(); }
    Q_INVOKABLE QVariantList routerUsers() const;
    // The loopback router answers this many milliseconds late.
    Q_INVOKABLE void setRouterReplyDelay(int ms) { m_fixture.router().setReplyDelay(ms); }
    Q_INVOKABLE void holdStore() { m_fixture.store().gate.close(); }
    Q_INVOKABLE void releaseStore() { m_fixture.store().gate.open(); }
    // Every store call fails while set.
    Q_INVOKABLE void failStore(bool fail) {
        m_fixture.store().failWhen = fail ? std::function<bool(const QString&, bool)>([](const QString&, bool) { return true; })
                                          : nullptr;
    }

    // Hotspot profiles and scripts pages.
    Q_INVOKABLE void selectConnection(const QString& connectionId);
    // A row of the loopback router's profile table ("name", "rate-limit", "on-login"); gives its ".id".
    Q_INVOKABLE QString addRouterProfile(const QVariantMap& attributes);
    // The words after the command of the last sentence the router received for it.
    Q_INVOKABLE QStringList lastRouterSentence(const QString& command) const;
    Q_INVOKABLE QString downloadsFolder() const { return *const_cast<AppFixtureQml*>(this)->m_fixture.folders().downloads(); }
    Q_INVOKABLE QString readFile(const QString& path) const;
    // Store calls whose path holds `part` fail; an empty text ends that.
    Q_INVOKABLE void failStorePaths(const QString& part);

    // Wallet: top-ups with a payment link, their status as the backend changes it, the usage of
    // the current billing day, and what the recording browser was asked to open.
    Q_INVOKABLE QString seedTopupWithLink(double amount, const QString& status, const QDateTime& createdAt,
                                          const QString& paymentUrl, double providerAmount = -1);
    Q_INVOKABLE void setTopupStatus(const QString& topupId, const QString& status);
    Q_INVOKABLE void seedUsage(int readUnits, int billableReadUnits, int writeUnits, int deleteUnits,
                               int freeDeleteUnits);
    Q_INVOKABLE QStringList openedUrls() const;
    Q_INVOKABLE void setBrowserOpens(bool opens) { m_fixture.urls().succeed = opens; }
    // Opens payment addresses in headless Chromium, which presses "Pay" on the checkout page.
    Q_INVOKABLE bool useChromium();
    Q_INVOKABLE bool chromiumPaid() const { return m_browser && m_browser->paid(); }
    Q_INVOKABLE QString chromiumFailure() const { return m_browser ? m_browser->failure() : QString(); }

private:
    AppFixture m_fixture;
    std::unique_ptr<fakes::PayingBrowser> m_browser;
};

}  // namespace testing_support
