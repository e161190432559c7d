/*
 * Builds the fixture's program in a fixed order. First come the temporary folder and the listening
 * router, then the optional manual clock and timers. Next are the embedded store, registered for
 * settleEvents() and wrapped in the gate, and the account and backend from resetAccount(). Then
 * come the recording platform objects set as the process-wide current ones, and unless deferred
 * the state object, a settle and the sign-in. Seeding goes either through the state object's data
 * service or straight into the embedded store under users/<uid>. AppFixtureQml forwards script
 * calls to one owned fixture.
 */
#include "support/app_fixture.h"

#include "core/value.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "platform/local_backend.h"
#include "platform/local_token_signer.h"
#include "providers/app_provider.h"
#include "services/database_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <vector>

#include <stdexcept>

namespace testing_support {

using namespace pennawick;

namespace {
// Every embedded store that any live fixture owns; settleEvents() asks each one whether it is
// idle. A function-local static is created on first use, so registrations made during static setup
// still find it.
std::vector<const EmbeddedDocumentStore*>& liveStores() {
    static std::vector<const EmbeddedDocumentStore*> stores;
    return stores;
}
}  // namespace

AppFixture::StoreRegistration::StoreRegistration(const EmbeddedDocumentStore* store) : m_store(store) {
    liveStores().push_back(store);
}
// m_registration is declared after m_embedded, so it is destroyed first. The store therefore
// leaves this list before it dies, and settleEvents() never asks a destroyed store whether it is
// idle.
AppFixture::StoreRegistration::~StoreRegistration() { std::erase(liveStores(), m_store); }

AppFixture::AppFixture() : AppFixture(Options{}) {}

// Every seeded path and the account file use this one uid.
AppFixture::AppFixture(Options options) : m_options(options), m_uid(QStringLiteral("operator-1")) {
    // A fixture that cannot build its folder or router throws, so the test fails rather than
    // running on a half-built program.
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder");
    if (!m_router.listen()) throw std::runtime_error("the loopback router could not listen");
    if (options.manualTime) {
        // 12:00 in Manila on a Thursday.
        m_clock = std::make_unique<ManualClock>(provider_test::utcMs("2025-03-06T04:00:00.000Z"), 1'000'000);
        // The fake timers read m_clock, so they exist only with manual time; timers() and clock()
        // are null otherwise.
        m_timers = std::make_unique<provider_test::FakeTimers>(*m_clock);
    }
    m_embedded = std::make_unique<EmbeddedDocumentStore>(
        m_dir.filePath(QStringLiteral("store.sqlite")), EmbeddedDocumentStore::programIndexes(),
        m_options.storeOnItsOwnThread ? EmbeddedDocumentStore::Threading::OwnThread : EmbeddedDocumentStore::Threading::CallersThread);
    // Registered at once, so even the settle() calls made below in the constructor wait for this
    // store.
    m_registration = std::make_unique<StoreRegistration>(m_embedded.get());
    // The state object is given the gated wrapper, while m_records uses the embedded store
    // directly and is never held or failed by the gate.
    m_store = std::make_unique<provider_test::GatedStore>(m_embedded.get());
    m_records = std::make_unique<DatabaseService>(m_embedded.get(), nullptr, m_clock.get());
    // The account starts signed out; the sign-in happens through the state object further down
    // when Options::signIn asks for it. destroyProvider() inside is a no-op here because no state
    // object exists yet.
    resetAccount(false);

    // The two folders must exist before FixedUserFolders is handed their paths.
    QDir(m_dir.path()).mkpath(QStringLiteral("Downloads"));
    QDir(m_dir.path()).mkpath(QStringLiteral("Documents"));
    m_folders = std::make_unique<FixedUserFolders>(m_dir.filePath(QStringLiteral("Downloads")),
                                                   m_dir.filePath(QStringLiteral("Documents")));
    // These process-wide current objects point into this fixture; the destructor sets each back to
    // null.
    Clipboard::setCurrent(&m_clipboard);
    UrlOpener::setCurrent(&m_urls);
    UserFolders::setCurrent(m_folders.get());

    // With a deferred provider the constructor ends here, so Options::signIn is never applied and
    // nothing has been settled.
    if (options.deferProvider) return;
    makeProvider();
    // Settled first, so the state object's start-up work is finished before the sign-in runs.
    settle();
    if (options.signIn && !signIn()) throw std::runtime_error("the fixture could not sign in");
}

void AppFixture::resetAccount(bool signedIn) {
    // The old state object holds the m_auth pointer that is replaced below, and the old backend
    // holds m_auth too. Both go first so neither can use a sign-in client after it is destroyed.
    destroyProvider();
    m_backend.reset();
    QFile account(m_dir.filePath(QStringLiteral("account.json")));
    if (!account.open(QIODevice::WriteOnly)) throw std::runtime_error("the account file could not be written");
    account.write(QJsonDocument(QJsonObject{{"uid", m_uid}, {"signedIn", signedIn}}).toJson());
    account.close();
    m_signer = std::make_shared<LocalTokenSigner>();
    m_auth = std::make_unique<EmbeddedAuthClient>(account.fileName(), m_signer);
    // The stand-in checks the sign-in's tokens, which are signed on the system clock, on that clock.
    m_backend = std::make_unique<LocalBackend>(m_embedded.get(), m_auth.get(), m_signer, LocalBackendOptions{});
    m_backend->start();
}

QUrl AppFixture::backendUrl() const { return m_backend->baseUrl(); }

AppProvider& AppFixture::makeProvider() { return makeProvider(ProviderParts{}); }

// The state object's dependencies default to the fixture's own. Parts left empty or null in
// `parts` fall back to the fixture's auth client and backend address, and connectivity stays null
// unless given.
AppProvider& AppFixture::makeProvider(ProviderParts parts) {
    destroyProvider();
    AppProviderDeps deps;
    deps.store = m_store.get();
    deps.authClient = parts.authClient ? parts.authClient : m_auth.get();
    // The cast gives the conditional one pointer type. The manual clock is used when there is one,
    // otherwise the shifted system clock that shiftClock() moves.
    deps.clock = m_clock ? static_cast<const Clock*>(m_clock.get()) : &m_shifted;
    deps.timers = m_timers.get();
    deps.connectivity = parts.connectivity;
    deps.functionsBaseUrl = parts.functionsBaseUrl.isEmpty() ? m_backend->baseUrl() : parts.functionsBaseUrl;
    m_provider = std::make_unique<AppProvider>(deps);
    // The global instance is set to the new object, and destroyProvider() clears it before the
    // object goes, so the global never points at a destroyed state object.
    AppProvider::setInstance(m_provider.get());
    return *m_provider;
}

void AppFixture::destroyProvider() {
    if (!m_provider) return;
    AppProvider::setInstance(nullptr);
    m_provider.reset();
}

AppFixture::~AppFixture() {
    // The router stops answering and drops its sockets before the state object is destroyed, so no
    // router reply arrives for a state object that is gone.
    m_router.setResponder({});
    m_router.dropConnections();
    destroyProvider();
    Clipboard::setCurrent(nullptr);
    UrlOpener::setCurrent(nullptr);
    UserFolders::setCurrent(nullptr);
}

// With manual time, queued work runs first and then the fake timers advance by 900 ms. Any timer
// due within that window fires, and the events it starts are settled again. Without manual time
// only the event loop turns.
void AppFixture::settle() {
    settleEvents();
    if (m_timers) {
        m_timers->advance(900);
        settleEvents();
    }
}

// Counts quiet rounds; any busy store resets the count. With quietRounds 10, nine idle rounds
// followed by one busy round start the count over, so ten idle rounds in a row are needed. After
// 10 s the loop just stops and reports nothing.
void settleEvents(int quietRounds) {
    // The store answers on its own thread: a round only counts once no store has anything in
    // hand, so a result still on its way is waited for and whatever it starts gets its turn too.
    auto busy = [] {
        const auto& stores = liveStores();
        return std::any_of(stores.begin(), stores.end(), [](const EmbeddedDocumentStore* s) { return !s->isIdle(); });
    };
    QDeadlineTimer deadline(10000);
    int quiet = 0;
    while (quiet < quietRounds && !deadline.hasExpired()) {
        if (busy()) {
            quiet = 0;
            // While a store is busy, each round waits at most 2 ms for an event instead of
            // spinning.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
            continue;
        }
        QCoreApplication::processEvents();
        ++quiet;
    }
}

bool AppFixture::signIn() {
    // finish() waits for the sign-in task to end. The result is kept before settle() so the
    // coalesced work it started can run before returning.
    const bool ok = finish(m_provider->signInWithGoogle());
    settle();
    return ok;
}

void AppFixture::signOut() {
    finish(m_provider->signOut());
    settle();
}

AppSettingsModel AppFixture::routerSettings(QString prefix) const {
    return AppSettingsModel(std::move(prefix), 5, false, m_router.host(), m_router.port(), QStringLiteral("admin"),
                            QStringLiteral("secret"), Value(QStringLiteral("usernamePassword")));
}

QString AppFixture::seedConnection(const QString& name) { return seedConnection(name, routerSettings()); }

QString AppFixture::seedConnection(const QString& name, const AppSettingsModel& settings) {
    DatabaseService& db = m_provider->databaseService();
    // The connection is created, given settings and then listed again through
    // refreshConnections(), so the state object's list holds it by the time the id is returned.
    const auto connection = finish(db.createMikrotikConnection(name, m_uid));
    finish(db.saveConnectionSettings(m_uid, connection.connectionId(), settings));
    finish(m_provider->refreshConnections());
    settle();
    return connection.connectionId();
}

QString AppFixture::seedButton(const QString& connectionId, double amount, qint64 validityMinutes,
                               qint64 expiryMinutes, const QString& profile, qint64 order) {
    DatabaseService& db = m_provider->databaseService();
    // The data service picks the new button's id: it is the one that was not there before.
    QSet<QString> before;
    for (const auto& b : finish(db.getVoucherButtonsList(m_uid, connectionId))) before.insert(b.buttonId());
    // An empty id lets the data service choose one.
    const VoucherButtonModel button(QString(), std::chrono::minutes(validityMinutes),
                                    std::chrono::minutes(expiryMinutes), amount, profile, order);
    finish(db.addVoucherButton(m_uid, connectionId, button));
    for (const auto& b : finish(db.getVoucherButtonsList(m_uid, connectionId)))
        if (!before.contains(b.buttonId())) return b.buttonId();
    throw std::runtime_error("the seeded button was not stored");
}

VendoModel AppFixture::seedVendo(const QString& name, const QString& key, const QString& vlan) {
    auto vendo = finish(m_provider->databaseService().createVendo(name, m_uid, key, vlan));
    return vendo;
}

void AppFixture::seedSale(const QString& vendoId, double amount, const QDateTime& at, const QString& code) {
    // Written straight into the embedded store, past the gate and the data service, in the field
    // layout a backend-written sale has; the document id is a fresh newId().
    ValueMap m;
    m.insert(QStringLiteral("vendoId"), vendoId);
    m.insert(QStringLiteral("vendoName"), QStringLiteral("Vendo"));
    m.insert(QStringLiteral("voucherCode"), code);
    m.insert(QStringLiteral("amount"), amount);
    m.insert(QStringLiteral("createdAt"), at.toMSecsSinceEpoch());
    finish(m_embedded->set(QStringLiteral("users/%1/vendo_transactions/%2").arg(m_uid, m_embedded->newId()), m));
}

void AppFixture::seedCoinsOut(const QString& vendoId, double amount, qint64 transactions, const QDateTime& at,
                              const QDateTime& from) {
    ValueMap m;
    m.insert(QStringLiteral("vendoId"), vendoId);
    m.insert(QStringLiteral("vendoName"), QStringLiteral("Vendo"));
    m.insert(QStringLiteral("amount"), amount);
    m.insert(QStringLiteral("transactionCount"), transactions);
    // An invalid `from` is stored as a null value rather than an epoch number.
    m.insert(QStringLiteral("fromAt"), from.isValid() ? Value(from.toMSecsSinceEpoch()) : Value());
    m.insert(QStringLiteral("toAt"), at.toMSecsSinceEpoch());
    m.insert(QStringLiteral("createdAt"), at.toMSecsSinceEpoch());
    finish(m_embedded->set(QStringLiteral("users/%1/vendo_coins_outs/%2").arg(m_uid, m_embedded->newId()), m));
}

QString AppFixture::seedTopup(double amount, const QString& status, const QDateTime& createdAt,
                              const QString& paymentUrl) {
    // One id serves as both the document id and the "reference" field. providerAmount starts equal
    // to amount; seedTopupWithLink() can change it afterwards.
    const QString id = m_embedded->newId();
    ValueMap m;
    m.insert(QStringLiteral("amount"), amount);
    m.insert(QStringLiteral("providerAmount"), amount);
    m.insert(QStringLiteral("status"), status);
    m.insert(QStringLiteral("reference"), id);
    m.insert(QStringLiteral("paymentUrl"), paymentUrl);
    m.insert(QStringLiteral("currency"), QStringLiteral("PHP"));
    m.insert(QStringLiteral("createdAtMs"), createdAt.toMSecsSinceEpoch());
    finish(m_embedded->set(QStringLiteral("users/%1/billing/wallet/topups/%2").arg(m_uid, id), m));
    return id;
}

void AppFixture::seedWallet(double balance, double totalCashIn, double totalSpent) {
    ValueMap m;
    m.insert(QStringLiteral("balance"), balance);
    m.insert(QStringLiteral("totalCashIn"), totalCashIn);
    m.insert(QStringLiteral("totalSpent"), totalSpent);
    // updatedAtMs comes from the manual clock when there is one. Otherwise it comes from the real
    // system clock, not the shifted clock the state object uses.
    const qint64 now = m_clock ? m_clock->nowMs() : QDateTime::currentMSecsSinceEpoch();
    m.insert(QStringLiteral("updatedAtMs"), now);
    finish(m_embedded->set(QStringLiteral("users/%1/billing/wallet").arg(m_uid), m));
    // Settled so the state object's watch of the wallet document sees the write before the test
    // reads it.
    settle();
}

void AppFixture::reload() {
    // Connections, vendos and voucher-type scripts are reloaded in turn. The true passed to
    // refreshVendos() is forwarded unchanged, and one settle follows the last.
    finish(m_provider->refreshConnections());
    finish(m_provider->refreshVendos(true));
    finish(m_provider->refreshVoucherTypeScripts());
    settle();
}

AppFixtureQml::AppFixtureQml(AppFixture::Options options, QObject* parent)
    : QObject(parent), m_fixture(options) {}

QString AppFixtureQml::seedVendo(const QString& name, const QString& key, const QString& vlan) {
    return m_fixture.seedVendo(name, key, vlan).vendoId();
}

void AppFixtureQml::selectConnection(const QString& connectionId) {
    finish(m_fixture.provider().selectConnection(connectionId));
    m_fixture.settle();
}

QString AppFixtureQml::addRouterProfile(const QVariantMap& attributes) {
    fakes::FakeRouter::Item item;
    // Every attribute value is turned into text, since router items hold strings.
    for (auto it = attributes.begin(); it != attributes.end(); ++it) item.insert(it.key(), it.value().toString());
    return m_fixture.router().addProfile(item);
}

QStringList AppFixtureQml::lastRouterSentence(const QString& command) const {
    // The router accessors are not const, hence the cast. Sentences are searched from newest to
    // oldest, with element 0 as the command. The first match returns the words after it, and no
    // match gives an empty list.
    const auto all = const_cast<AppFixtureQml*>(this)->m_fixture.router().received();
    for (qsizetype i = all.size() - 1; i >= 0; --i)
        if (all.at(i).value(0) == command) return all.at(i).mid(1);
    return {};
}

QString AppFixtureQml::readFile(const QString& path) const {
    QFile f(path);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void AppFixtureQml::failStorePaths(const QString& part) {
    if (part.isEmpty()) {
        m_fixture.store().failWhen = nullptr;
        return;
    }
    // The check is a substring test on the path. Commits and transactions pass an empty path, so
    // for any non-empty `part` they are never failed by it.
    m_fixture.store().failWhen = [part](const QString& path, bool) { return path.contains(part); };
}

QVariantList AppFixtureQml::routerUsers() const {
    QVariantList out;
    for (const auto& user : const_cast<AppFixtureQml*>(this)->m_fixture.router().users()) {
        QVariantMap row;
        for (auto it = user.begin(); it != user.end(); ++it) row.insert(it.key(), it.value());
        out.append(row);
    }
    return out;
}

QString AppFixtureQml::seedTopupWithLink(double amount, const QString& status, const QDateTime& createdAt,
                                         const QString& paymentUrl, double providerAmount) {
    const QString id = m_fixture.seedTopup(amount, status, createdAt, paymentUrl);
    // The default of -1 leaves providerAmount equal to amount. Any value of zero or more
    // overwrites only that field through a merge.
    if (providerAmount >= 0) {
        finish(m_fixture.embedded().merge(QStringLiteral("users/%1/billing/wallet/topups/%2").arg(m_fixture.uid(), id),
                                          ValueMap{{QStringLiteral("providerAmount"), providerAmount}}));
    }
    return id;
}

void AppFixtureQml::setTopupStatus(const QString& topupId, const QString& status) {
    finish(m_fixture.embedded().merge(QStringLiteral("users/%1/billing/wallet/topups/%2").arg(m_fixture.uid(), topupId),
                                      ValueMap{{QStringLiteral("status"), status}}));
}

void AppFixtureQml::seedUsage(int readUnits, int billableReadUnits, int writeUnits, int deleteUnits,
                              int freeDeleteUnits) {
    // The current billing date key is used as both the document id and its "dateKey" field.
    const QString key = DatabaseService::currentBillingDateKey();
    ValueMap m{{QStringLiteral("dateKey"), key},
               {QStringLiteral("readUnits"), readUnits},
               {QStringLiteral("billableReadUnits"), billableReadUnits},
               {QStringLiteral("writeUnits"), writeUnits},
               {QStringLiteral("deleteUnits"), deleteUnits},
               {QStringLiteral("freeDeleteUnits"), freeDeleteUnits}};
    finish(m_fixture.embedded().set(QStringLiteral("users/%1/usage_daily/%2").arg(m_fixture.uid(), key), m));
    // The live usage reaches the state object through its coalesced notification: read it at once.
    finish(m_fixture.provider().refreshWalletSnapshot());
}

QStringList AppFixtureQml::openedUrls() const {
    QStringList out;
    for (const auto& u : const_cast<AppFixtureQml*>(this)->m_fixture.urls().requested) out << u.toString();
    return out;
}

bool AppFixtureQml::useChromium() {
    // Without a Chromium executable this returns false and the recording opener stays current.
    if (fakes::PayingBrowser::executable().isEmpty()) return false;
    m_browser = std::make_unique<fakes::PayingBrowser>();
    // From here on, openedUrls() no longer sees new addresses, because m_urls is no longer the
    // current opener.
    UrlOpener::setCurrent(m_browser.get());
    return true;
}

}  // namespace testing_support
