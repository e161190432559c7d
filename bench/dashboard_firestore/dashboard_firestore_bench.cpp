// Time until the dashboard shows its figures on Google's Firestore emulator with 10,000 sales in
// the month over 20 vendos (PENNAWICK_BENCH_N for another number), and what each load asks of the
// store: the documents it reads, and its aggregations.
#include "common/smoke.h"
#include "firestore/firestore_test_env.h"
#include "support/test_support.h"

#include "models/vendo_model.h"
#include "platform/document_store.h"
#include "platform/embedded_auth_client.h"
#include "providers/app_provider.h"
#include "screens/dashboard/dashboard_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pennawick;
using testing_support::run;

namespace {

// The uid written into the account file and the root of every seeded path, so the signed-in
// provider reads the seeded sales.
const QString kUid = QStringLiteral("operator-1");

// Passes every call on and counts what the reads bring back.
class CountingStore final : public DocumentStore {
public:
    // Holds `inner` without owning it, so the inner store must outlive this wrapper.
    explicit CountingStore(DocumentStore* inner) : m_inner(inner) {}
    // Counts each get plus every document a finished query returns.
    qint64 documents = 0;
    int queries = 0;
    int aggregations = 0;

    QCoro::Task<DocumentSnapshot> get(QString path) override {
        // Counted when the call is made, whatever the read then brings.
        ++documents;
        return m_inner->get(std::move(path));
    }
    QCoro::Task<void> set(QString path, ValueMap data) override { return m_inner->set(std::move(path), std::move(data)); }
    QCoro::Task<void> merge(QString path, ValueMap data) override { return m_inner->merge(std::move(path), std::move(data)); }
    QCoro::Task<void> remove(QString path) override { return m_inner->remove(std::move(path)); }
    QString newId() override { return m_inner->newId(); }
    // A query is counted only once its inner read completes, because its size is known only then.
    // A read that throws adds nothing.
    QCoro::Task<QuerySnapshot> query(Query q) override { return counted(m_inner->query(std::move(q)), this); }
    // Count and sum-and-count calls add to `aggregations` when they are called, before any result
    // comes back.
    QCoro::Task<qint64> count(Query q) override { ++aggregations; return m_inner->count(std::move(q)); }
    QCoro::Task<SumAndCount> sumAndCount(Query q, QString field) override { ++aggregations; return m_inner->sumAndCount(std::move(q), std::move(field)); }
    QCoro::Task<void> commit(WriteBatch batch) override { return m_inner->commit(std::move(batch)); }
    QCoro::Task<void> runTransaction(TransactionBody body, int maxAttempts = 5) override {
        return m_inner->runTransaction(std::move(body), maxAttempts);
    }
    Stream<DocumentSnapshot> watchDocument(QString path) override { return m_inner->watchDocument(std::move(path)); }
    Stream<QuerySnapshot> watchQuery(Query q) override { return m_inner->watchQuery(std::move(q)); }

    // Zeroes all three counters. main calls it before each load, so the figures cover one load
    // only.
    void reset() { documents = queries = aggregations = 0; }

private:
    // Static, with `self` passed as a pointer, so the wrapper must stay alive until the awaited
    // read finishes.
    static QCoro::Task<QuerySnapshot> counted(QCoro::Task<QuerySnapshot> read, CountingStore* self) {
        QuerySnapshot snap = co_await std::move(read);
        ++self->queries;
        self->documents += snap.size();
        co_return snap;
    }
    DocumentStore* m_inner;
};

// Writes to the store it is given. main passes the emulator itself, not the counting wrapper, so
// seeding never shows in the counts.
QCoro::Task<void> seed(DocumentStore* store, int sales) {
    const QString root = QStringLiteral("users/") + kUid;
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<QString> vendos;
    WriteBatch batch;
    for (int v = 0; v < 20; ++v) {
        // Ids vendo-00 to vendo-19, padded to two digits.
        const QString id = QStringLiteral("vendo-%1").arg(v, 2, 10, QLatin1Char('0'));
        vendos.push_back(id);
        batch.set(root + QStringLiteral("/vendos/") + id,
                  VendoModel(id, QStringLiteral("Vendo %1").arg(v + 1), QStringLiteral("K%1").arg(v, 4, 10, QLatin1Char('0')),
                             QString(), now, now)
                      .toMap());
    }
    // All 20 vendo documents go in one commit before any sale is written.
    co_await store->commit(std::move(batch));
    const QDate today = QDate::currentDate();
    const QDateTime monthStart(QDate(today.year(), today.month(), 1), QTime(0, 0));
    // The milliseconds from the month's start to now, at least 1, so the span stays positive even
    // at the very start of the month.
    const qint64 span = std::max<qint64>(1, monthStart.msecsTo(now));
    for (int i = 0; i < sales; i += 500) {
        WriteBatch b;
        for (int k = i; k < std::min(sales, i + 500); ++k) {
            ValueMap m;
            // Sales go round the vendos in turn, so with 10,000 sales each vendo gets 500.
            m.insert(QStringLiteral("vendoId"), vendos[k % vendos.size()]);
            m.insert(QStringLiteral("vendoName"), QStringLiteral("Vendo"));
            m.insert(QStringLiteral("voucherCode"), QStringLiteral("CODE%1").arg(k));
            m.insert(QStringLiteral("amount"), double(5 + k % 4 * 5));
            // Sale k lands at the month's start plus span·k/sales. With 10,000 sales and a 9-day
            // span of 777,600,000 ms, sale 5000 falls 388,800,000 ms (4.5 days) in. Every sale
            // lies between the month's start and now.
            m.insert(QStringLiteral("createdAt"), monthStart.toMSecsSinceEpoch() + (span * k) / sales);
            b.set(root + QStringLiteral("/vendo_transactions/t%1").arg(k, 6, 10, QLatin1Char('0')), m);
        }
        co_await store->commit(std::move(b));
    }
}

// Takes the upper of the two middle values for an even count: of four times, the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = false;
    // A positive PENNAWICK_BENCH_N sets the number of sales; otherwise it is 10,000, or 1,000 in
    // the smoke run.
    const int n = qEnvironmentVariableIntValue("PENNAWICK_BENCH_N", &ok);
    const int sales = ok && n > 0 ? n : bench_smoke::pick(10'000, 1'000);
    // The first argument gives the number of rounds.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : bench_smoke::pick(5, 1);

    auto firestore = testing_firestore::makeFirestoreStoreForTests();
    // The provider is given this wrapper, so every read made by the page is counted.
    CountingStore store(firestore.get());
    std::fprintf(stderr, "seeding %d sales...\n", sales);
    run(seed(firestore.get(), sales));

    QTemporaryDir dir;
    QFile account(dir.filePath(QStringLiteral("account.json")));
    if (!account.open(QIODevice::WriteOnly)) return 1;
    // The account file hands the auth client kUid, tying the session to the seeded paths.
    account.write(QJsonDocument(QJsonObject{{"uid", kUid}, {"signedIn", false}}).toJson());
    account.close();
    EmbeddedAuthClient auth(account.fileName());
    AppProviderDeps deps;
    deps.store = &store;
    deps.authClient = &auth;
    deps.functionsBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));  // no backend: usage reports fail quietly
    AppProvider provider(deps);
    // If sign-in fails, the run exits 1 before any load is timed.
    if (!run(provider.signInWithGoogle())) return 1;
    // Lets the event loop run after sign-in, before the first timed load.
    testing_support::spin(500);

    std::vector<double> times;
    qint64 documents = 0, monthCount = 0;
    int queries = 0, aggregations = 0;
    // Each round builds a fresh controller on the same provider and resets the counters just
    // before the load starts.
    for (int r = 0; r < rounds; ++r) {
        DashboardController controller;
        controller.setProvider(&provider);
        store.reset();
        QElapsedTimer clock;
        clock.start();
        controller.start();
        while (controller.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        times.push_back(clock.nsecsElapsed() / 1e6);
        // The counts and the month count are overwritten each round, so only the last load's
        // values are printed and checked.
        documents = store.documents, queries = store.queries, aggregations = store.aggregations;
        monthCount = controller.summary().monthAggregate().count();
    }
    // Only the last round's month count is compared with the seeded number of sales.
    if (monthCount != sales) {
        std::fprintf(stderr, "wrong month count: %lld\n", (long long)monthCount);
        return 1;
    }
    std::printf("dashboard on the Firestore emulator, %d sales, median of %d loads\n", sales, rounds);
    std::printf("page until figures shown            %11.2f\n", median(times));
    std::printf("  documents read per load           %11lld\n", (long long)documents);
    std::printf("  queries per load                  %11d\n", queries);
    std::printf("  aggregations per load             %11d\n", aggregations);
    return 0;
}
