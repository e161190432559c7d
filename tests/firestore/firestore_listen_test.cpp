// Live document and query streams on the emulator, and the trouble they must survive: a restarted
// emulator, dropped streams, expired tokens. The trouble the emulator cannot make by itself comes
// from a gateway in front of it.
#include "firestore_gateway.h"
#include "firestore_test_env.h"
#include "value_printers.h"

#include "platform/firestore_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;
using testing_support::run;
using testing_firestore::FirestoreEmulator;
using testing_firestore::FirestoreGateway;

namespace {

// Collects what a stream delivers. Stays where it is: its listener refers to it.
template<typename T>
class Recorder {
public:
    // The listener lambdas capture this, so the object is non-copyable and must stay where it was
    // built. Values are kept in arrival order, and errors as text.
    explicit Recorder(Stream<T> stream) {
        m_sub = stream.listen([this](const T& v) { values.push_back(v); },
                              [this](const std::exception_ptr& e) { errors << errorText(e); });
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Waits until `n` values have come (or an error); false when they did not.
    bool waitFor(size_t n, int timeoutMs = 20000) {
        // Any error ends the wait early, but the result still reports only whether n values came.
        testing_support::waitUntil([&] { return values.size() >= n || !errors.isEmpty(); }, timeoutMs);
        return values.size() >= n;
    }
    void cancel() { run(m_sub.cancel()); }

    std::vector<T> values;
    QStringList errors;

private:
    Subscription m_sub;
};

// Hands out the given tokens in turn, one more each time a refresh is asked for.
class SequenceTokenSource : public TokenSource {
public:
    explicit SequenceTokenSource(QStringList tokens) : m_tokens(std::move(tokens)) {}
    // The index is clamped, so the last token repeats once the list runs out:
    // {"token-1","token-2"} after two refreshes still gives "token-2".
    QCoro::Task<QString> idToken() override {
        co_return QString(m_tokens.at(std::min<qsizetype>(m_index, m_tokens.size() - 1)));
    }
    void refresh() override {
        ++m_index;
        ++refreshes;
    }
    int refreshes = 0;

private:
    QStringList m_tokens;
    qsizetype m_index = 0;
};

QStringList ids(const QuerySnapshot& s) {
    QStringList out;
    for (const auto& d : s.docs) out << d.id;
    return out;
}

// Gives a store whose calls pass through the gateway, with tokens from the given source. Tests
// write through the fixture's own store, so those writes never enter the gateway's call records.
std::unique_ptr<DocumentStore> storeVia(const FirestoreGateway& gateway, std::shared_ptr<TokenSource> tokens) {
    return std::make_unique<FirestoreDocumentStore>(FirestoreEndpoint{FirestoreEmulator::projectId(), gateway.host(), false},
                                                    std::move(tokens));
}

// Counts every Listen attempt, including refused ones, because admit() records calls before
// judging them.
int listenCalls(const FirestoreGateway& gateway) {
    int n = 0;
    for (const auto& c : gateway.calls()) n += c.method == "Listen";
    return n;
}

// Long enough for a duplicate or a stray snapshot to arrive if one were coming.
constexpr int kQuietMs = 800;

class FirestoreListen : public ::testing::Test {
protected:
    void SetUp() override { store = testing_firestore::makeFirestoreStoreForTests(); }
    std::unique_ptr<DocumentStore> store;
};

}  // namespace

// A missing document, a set, a merge and a removal must each give exactly one snapshot.
TEST_F(FirestoreListen, DocumentStreamGivesEachStateOnce) {
    const QString path = "users/u1/billing/wallet";
    Recorder<DocumentSnapshot> r(store->watchDocument(path));
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_FALSE(r.values[0].exists);
    EXPECT_EQ(r.values[0].path, path);

    run(store->set(path, ValueMap{{"balance", 10.0}}));
    ASSERT_TRUE(r.waitFor(2));
    EXPECT_EQ(r.values[1].data, (ValueMap{{"balance", 10.0}}));

    run(store->merge(path, ValueMap{{"totalSpent", 1.5}}));
    ASSERT_TRUE(r.waitFor(3));
    EXPECT_EQ(r.values[2].data, (ValueMap{{"balance", 10.0}, {"totalSpent", 1.5}}));

    // The write to a sibling document comes first. It must give nothing, so the fourth snapshot
    // can only be the removal.
    run(store->set("users/u1/billing/other", ValueMap{{"x", 1}}));
    run(store->remove(path));
    ASSERT_TRUE(r.waitFor(4));
    EXPECT_FALSE(r.values[3].exists);

    testing_support::spin(kQuietMs);
    EXPECT_EQ(r.values.size(), 4u);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
}

TEST_F(FirestoreListen, QueryStreamKeepsOrderAndLimit) {
    const QString topups = "users/u1/billing/wallet/topups";
    // The expected orders, 300 before 100, show that true sorts createdAtMs descending.
    Recorder<QuerySnapshot> r(store->watchQuery(Query(topups).orderBy("createdAtMs", true).limit(2)));
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_TRUE(r.values[0].isEmpty());

    run(store->set(topups + "/t1", ValueMap{{"createdAtMs", 100}, {"status", "pending"}}));
    ASSERT_TRUE(r.waitFor(2));
    EXPECT_EQ(ids(r.values[1]), (QStringList{"t1"}));

    run(store->set(topups + "/t2", ValueMap{{"createdAtMs", 300}, {"status", "pending"}}));
    ASSERT_TRUE(r.waitFor(3));
    EXPECT_EQ(ids(r.values[2]), (QStringList{"t2", "t1"}));

    // t3 at 200 falls between t2 at 300 and t1 at 100, which pushes t1 past the limit of 2.
    run(store->set(topups + "/t3", ValueMap{{"createdAtMs", 200}, {"status", "pending"}}));
    ASSERT_TRUE(r.waitFor(4));
    EXPECT_EQ(ids(r.values[3]), (QStringList{"t2", "t3"}));

    // Outside the limit, and in another user's collection: nothing to tell.
    run(store->merge(topups + "/t1", ValueMap{{"status", "paid"}}));
    run(store->set("users/u2/billing/wallet/topups/x", ValueMap{{"createdAtMs", 999}}));
    testing_support::spin(kQuietMs);
    EXPECT_EQ(r.values.size(), 4u);

    // With t2 gone, t1 returns to the window carrying the status it was given while outside it.
    run(store->remove(topups + "/t2"));
    ASSERT_TRUE(r.waitFor(5));
    EXPECT_EQ(ids(r.values[4]), (QStringList{"t3", "t1"}));
    EXPECT_EQ(r.values[4].docs[1].data.value("status"), Value("paid"));

    testing_support::spin(kQuietMs);
    EXPECT_EQ(r.values.size(), 5u);
}

TEST_F(FirestoreListen, QueryStreamFollowsFiltersAndTies) {
    const QString tx = "users/u1/vendo_transactions";
    Recorder<QuerySnapshot> r(store->watchQuery(
        Query(tx).where("vendoId", FilterOp::Equal, "v1").where("createdAt", FilterOp::GreaterOrEqual, 1000).orderBy("createdAt")));
    ASSERT_TRUE(r.waitFor(1));
    WriteBatch b;
    b.set(tx + "/b", ValueMap{{"vendoId", "v1"}, {"createdAt", 1000}});
    b.set(tx + "/a", ValueMap{{"vendoId", "v1"}, {"createdAt", 1000}});
    b.set(tx + "/c", ValueMap{{"vendoId", "v1"}, {"createdAt", 999}});
    b.set(tx + "/d", ValueMap{{"vendoId", "v2"}, {"createdAt", 2000}});
    b.set(tx + "/e", ValueMap{{"vendoId", "v1"}, {"createdAt", 1000.5}});
    run(store->commit(b));
    // The batch is one commit, so the last snapshot is checked whatever the count before it.
    ASSERT_TRUE(r.waitFor(2));
    EXPECT_EQ(ids(r.values.back()), (QStringList{"a", "b", "e"}));
    // The live result must equal a one-shot query with the same filters and order.
    EXPECT_EQ(ids(r.values.back()), ids(run(store->query(Query(tx)
                                                              .where("vendoId", FilterOp::Equal, "v1")
                                                              .where("createdAt", FilterOp::GreaterOrEqual, 1000)
                                                              .orderBy("createdAt")))));

    run(store->merge(tx + "/a", ValueMap{{"vendoId", "v2"}}));  // leaves the query
    ASSERT_TRUE(r.waitFor(3));
    EXPECT_EQ(ids(r.values.back()), (QStringList{"b", "e"}));
}

TEST_F(FirestoreListen, MalformedTargetsReportAnError) {
    // Three malformed targets: a query on a document path, a cursor with no orderBy, and a
    // document watch on a collection path. Each must report exactly one invalid-argument error.
    Recorder<QuerySnapshot> q(store->watchQuery(Query("users/u1")));
    Recorder<QuerySnapshot> cursor(store->watchQuery(Query("users").startAfter(1)));
    Recorder<DocumentSnapshot> doc(store->watchDocument("users"));
    testing_support::waitUntil([&] { return !q.errors.isEmpty() && !cursor.errors.isEmpty() && !doc.errors.isEmpty(); });
    for (const QStringList* errors : {&q.errors, &cursor.errors, &doc.errors}) {
        ASSERT_EQ(errors->size(), 1);
        EXPECT_TRUE(errors->at(0).startsWith("[cloud_firestore/invalid-argument] ")) << errors->at(0).toStdString();
    }
}

TEST_F(FirestoreListen, CancelStopsDeliveryAndTheCall) {
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto viaGateway = storeVia(gateway, std::make_shared<FixedTokenSource>("owner"));
    Recorder<DocumentSnapshot> r(viaGateway->watchDocument("c/d"));
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_EQ(gateway.openListens(), 1);
    // After cancel, the gateway's handler must end and the write below must not be delivered.
    r.cancel();
    run(store->set("c/d", ValueMap{{"a", 1}}));
    EXPECT_TRUE(testing_support::waitUntil([&] { return gateway.openListens() == 0; }));
    testing_support::spin(kQuietMs);
    EXPECT_EQ(r.values.size(), 1u);
}

TEST_F(FirestoreListen, StreamsSurviveARestartedEmulator) {
    auto& emulator = FirestoreEmulator::instance();
    Recorder<DocumentSnapshot> doc(store->watchDocument("c/d"));
    Recorder<QuerySnapshot> query(store->watchQuery(Query("c").where("v", FilterOp::GreaterOrEqual, 1)));
    ASSERT_TRUE(doc.waitFor(1));
    ASSERT_TRUE(query.waitFor(1));
    run(store->set("c/d", ValueMap{{"v", 1}}));
    ASSERT_TRUE(doc.waitFor(2));
    ASSERT_TRUE(query.waitFor(2));

    // Once the emulator is back, the document reads missing and the query empty, with no error,
    // and the streams then follow new writes.
    emulator.restart();  // it comes back empty, and knows nothing of the old resume tokens

    // 60 s leaves time for the emulator to come back and the streams to reconnect.
    ASSERT_TRUE(doc.waitFor(3, 60000));
    EXPECT_FALSE(doc.values[2].exists);
    ASSERT_TRUE(query.waitFor(3, 60000));
    EXPECT_TRUE(query.values[2].isEmpty());

    run(store->set("c/d", ValueMap{{"v", 2}}));
    ASSERT_TRUE(doc.waitFor(4));
    EXPECT_EQ(doc.values[3].data, (ValueMap{{"v", 2}}));
    ASSERT_TRUE(query.waitFor(4));
    EXPECT_EQ(ids(query.values[3]), (QStringList{"d"}));

    testing_support::spin(kQuietMs);
    EXPECT_EQ(doc.values.size(), 4u);
    EXPECT_EQ(query.values.size(), 4u);
    EXPECT_TRUE(doc.errors.isEmpty() && query.errors.isEmpty());
}

TEST_F(FirestoreListen, DroppedStreamResumesWithoutLosingOrRepeating) {
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto viaGateway = storeVia(gateway, std::make_shared<FixedTokenSource>("owner"));
    Recorder<DocumentSnapshot> r(viaGateway->watchDocument("users/u1/usage_daily/2025-03-07"));
    ASSERT_TRUE(r.waitFor(1));
    run(store->set("users/u1/usage_daily/2025-03-07", ValueMap{{"readUnits", 1}}));
    ASSERT_TRUE(r.waitFor(2));

    // A change made while the stream is down arrives once it is back.
    gateway.endListens(grpc::Status(grpc::StatusCode::UNAVAILABLE, "connection reset"));
    run(store->set("users/u1/usage_daily/2025-03-07", ValueMap{{"readUnits", 2}}));
    ASSERT_TRUE(r.waitFor(3));
    EXPECT_EQ(r.values[2].data.value("readUnits"), Value(2));

    // A drop with nothing changed delivers nothing.
    gateway.endListens(grpc::Status(grpc::StatusCode::UNAVAILABLE, "connection reset"));
    // Waits for the third Listen to be current, so a stray snapshot from the reconnect would land
    // inside the quiet spell.
    EXPECT_TRUE(testing_support::waitUntil([&] { return listenCalls(gateway) >= 3 && gateway.currentListens() == 1; }));
    testing_support::spin(kQuietMs);
    EXPECT_EQ(r.values.size(), 3u);
    // The first Listen starts fresh, and both reconnects resume.
    EXPECT_EQ(gateway.listenResumes(), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(r.errors.isEmpty());
}

TEST_F(FirestoreListen, ExistenceFilterMismatchListensAfresh) {
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto viaGateway = storeVia(gateway, std::make_shared<FixedTokenSource>("owner"));
    run(store->set("users/u1/vendos/a", ValueMap{{"name", "A"}}));
    Recorder<QuerySnapshot> r(viaGateway->watchQuery(Query("users/u1/vendos")));
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_EQ(ids(r.values[0]), (QStringList{"a"}));

    // The server says the target holds 5 documents where we know of 1: our view cannot be trusted.
    gateway.injectExistenceFilter(5);
    run(store->set("users/u1/vendos/b", ValueMap{{"name", "B"}}));
    ASSERT_TRUE(r.waitFor(2));
    EXPECT_EQ(ids(r.values[1]), (QStringList{"a", "b"}));
    // The second Listen starts without a resume token, and the rebuilt view gives one snapshot,
    // not two.
    EXPECT_TRUE(testing_support::waitUntil([&] { return listenCalls(gateway) >= 2 && gateway.currentListens() == 1; }));
    testing_support::spin(kQuietMs);
    EXPECT_EQ(r.values.size(), 2u);
    EXPECT_EQ(gateway.listenResumes(), (std::vector<bool>{false, false}));
}

TEST_F(FirestoreListen, ExpiredTokenIsRefreshedAndTheStreamResumed) {
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto tokens = std::make_shared<SequenceTokenSource>(QStringList{"token-1", "token-2"});
    auto viaGateway = storeVia(gateway, tokens);
    Recorder<DocumentSnapshot> r(viaGateway->watchDocument("c/d"));
    ASSERT_TRUE(r.waitFor(1));
    run(store->set("c/d", ValueMap{{"v", 1}}));
    ASSERT_TRUE(r.waitFor(2));

    // The store's next Listen is refused until it refreshes to token-2, then it resumes.
    gateway.rejectToken("token-1");
    gateway.endListens(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "the ID token has expired"));
    // The emulator can miss a write made while a resumed target is being set up: wait for it.
    EXPECT_TRUE(testing_support::waitUntil([&] { return listenCalls(gateway) >= 2 && gateway.currentListens() == 1; }));
    run(store->set("c/d", ValueMap{{"v", 2}}));
    ASSERT_TRUE(r.waitFor(3));
    EXPECT_EQ(r.values[2].data.value("v"), Value(2));
    testing_support::spin(kQuietMs);
    EXPECT_EQ(r.values.size(), 3u);
    EXPECT_EQ(tokens->refreshes, 1);
    // The last recorded call is the resumed Listen.
    EXPECT_EQ(gateway.calls().back().authorization, "Bearer token-2");
    EXPECT_EQ(gateway.listenResumes(), (std::vector<bool>{false, true}));
}

TEST_F(FirestoreListen, PermanentErrorEndsTheStream) {
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto viaGateway = storeVia(gateway, std::make_shared<FixedTokenSource>("owner"));
    Recorder<QuerySnapshot> r(viaGateway->watchQuery(Query("users/u1/vendos")));
    ASSERT_TRUE(r.waitFor(1));
    // PERMISSION_DENIED is not retried: one error, a single Listen in 2 s, and no stream left
    // open.
    gateway.endListens(grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "Missing or insufficient permissions."));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !r.errors.isEmpty(); }));
    EXPECT_EQ(r.errors, (QStringList{"[cloud_firestore/permission-denied] Missing or insufficient permissions."}));
    testing_support::spin(2000);
    EXPECT_EQ(listenCalls(gateway), 1);
    EXPECT_EQ(gateway.openListens(), 0);
}

namespace {
QCoro::Task<void> touchBody(Transaction* tx) {
    const auto d = co_await tx->get("c/t");
    // Adds one to n. The test that uses this body sets n to 1 first.
    tx->set("c/t", ValueMap{{"n", d.data.value("n").toInteger() + 1}});
}
}  // namespace

TEST(FirestoreCalls, ARefusedTokenIsRefreshedOnceAndTheCallMadeAgain) {
    FirestoreEmulator::instance().clear();
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto tokens = std::make_shared<SequenceTokenSource>(QStringList{"token-1", "token-2"});
    auto store = storeVia(gateway, tokens);
    gateway.rejectToken("token-1");
    // The refused attempt and its retry both reach the gateway as two calls, with one refresh
    // between them.
    run(store->set("c/d", ValueMap{{"a", 1}}));
    EXPECT_EQ(tokens->refreshes, 1);
    const auto calls = gateway.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].authorization, "Bearer token-1");
    EXPECT_EQ(calls[1].authorization, "Bearer token-2");

    // A token that is refused again is reported, not refreshed forever.
    gateway.rejectToken("token-2");
    try {
        // token-2 is refused as well: this fails after a second refresh, and no third refresh
        // follows.
        run(store->get("c/d"));
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), "unauthenticated");
    }
    EXPECT_EQ(tokens->refreshes, 2);
}

namespace {
int callsOf(const FirestoreGateway& gateway, const std::string& method) {
    int n = 0;
    for (const auto& c : gateway.calls()) n += c.method == method;
    return n;
}
QString codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StoreError& e) {
        return e.code();
    }
    return QStringLiteral("(no error)");
}
}  // namespace

TEST(FirestoreCalls, PassingTroubleIsRetriedOnlyWhereThatIsSafe) {
    FirestoreEmulator::instance().clear();
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto store = storeVia(gateway, std::make_shared<FixedTokenSource>("owner"));
    const grpc::Status unavailable(grpc::StatusCode::UNAVAILABLE, "service unavailable");

    // Reads are retried while the service is unavailable...
    gateway.failNextCalls(2, unavailable);
    EXPECT_FALSE(run(store->get("c/d")).exists);
    EXPECT_EQ(callsOf(gateway, "BatchGetDocuments"), 3);
    gateway.failNextCalls(2, unavailable);
    EXPECT_EQ(run(store->count(Query("c"))), 0);

    // ...and give up after five attempts.
    gateway.failNextCalls(5, unavailable);
    EXPECT_EQ(codeOf([&] { run(store->query(Query("c"))); }), "unavailable");
    EXPECT_EQ(callsOf(gateway, "RunQuery"), 5);

    // A write the server aborted was not applied and is sent again; one that met an unavailable
    // service may have been applied and is reported instead.
    gateway.failNextCalls(1, grpc::Status(grpc::StatusCode::ABORTED, "Transaction lock timeout."));
    run(store->set("c/d", ValueMap{{"a", 1}}));
    EXPECT_EQ(callsOf(gateway, "Commit"), 2);
    gateway.failNextCalls(1, unavailable);
    EXPECT_EQ(codeOf([&] { run(store->set("c/d", ValueMap{{"a", 2}})); }), "unavailable");
    EXPECT_EQ(callsOf(gateway, "Commit"), 3);
    // a is still 1 because the gateway refused the second write before it reached the emulator,
    // and the store did not send it again.
    EXPECT_EQ(run(store->get("c/d")).data.value("a"), Value(1));
}

TEST(FirestoreCalls, EveryCallCarriesTheCredentialAndRouting) {
    FirestoreEmulator::instance().clear();
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto store = storeVia(gateway, std::make_shared<FixedTokenSource>("owner"));
    run(store->set("c/t", ValueMap{{"n", 1}}));
    run(store->get("c/t"));
    run(store->query(Query("c").where("n", FilterOp::Equal, 1)));
    run(store->count(Query("c")));
    // The transaction adds BeginTransaction and a get inside it to the recorded calls.
    run(store->runTransaction([](Transaction& tx) { return touchBody(&tx); }));
    {
        Recorder<DocumentSnapshot> r(store->watchDocument("c/t"));
        ASSERT_TRUE(r.waitFor(1));
    }
    QStringList methods;
    for (const auto& c : gateway.calls()) {
        SCOPED_TRACE(c.method);
        methods << QString::fromStdString(c.method);
        EXPECT_EQ(c.authorization, "Bearer owner");
        EXPECT_EQ(c.resourcePrefix, "projects/demo-pennawick/databases/(default)");
        const QString params = QString::fromStdString(c.requestParams);
        // Depending on the method, the routing names either the database or its documents parent.
        EXPECT_TRUE(params == "database=projects%2Fdemo-pennawick%2Fdatabases%2F%28default%29" ||
                    params == "parent=projects%2Fdemo-pennawick%2Fdatabases%2F%28default%29%2Fdocuments")
            << params.toStdString();
    }
    // Duplicates are removed and the list sorted, so the check covers which methods were called,
    // not their order or number.
    methods.removeDuplicates();
    methods.sort();
    EXPECT_EQ(methods, (QStringList{"BatchGetDocuments", "BeginTransaction", "Commit", "Listen", "RunAggregationQuery",
                                    "RunQuery"}));
}

// A sale written between the two requests of one figure: the count and the sum still describe
// the same sales, those of one moment.
TEST(FirestoreCalls, ASumAndCountReadOneMomentWhileSalesAreWritten) {
    FirestoreEmulator::instance().clear();
    FirestoreGateway gateway(FirestoreEmulator::instance().host());
    auto store = storeVia(gateway, std::make_shared<FixedTokenSource>("owner"));
    const QString sales = "users/u1/vendo_transactions";
    for (int i = 0; i < 3; ++i)
        run(store->set(QStringLiteral("%1/s%2").arg(sales).arg(i), ValueMap{{"vendoId", "v"}, {"amount", 10}}));

    google::firestore::v1::CommitRequest late;
    // Built by hand because the gateway commits it straight to the emulator, outside the store.
    late.set_database("projects/" + FirestoreEmulator::projectId().toStdString() + "/databases/(default)");
    auto* doc = late.add_writes()->mutable_update();
    doc->set_name(late.database() + "/documents/" + sales.toStdString() + "/late");
    (*doc->mutable_fields())["vendoId"].set_string_value("v");
    (*doc->mutable_fields())["amount"].set_integer_value(25);
    // The gateway commits this sale after the figure's count is answered and before its sum is
    // sent.
    gateway.commitBetweenCountAndSum(late);

    const SumAndCount figure = run(store->sumAndCount(Query(sales).where("vendoId", FilterOp::Equal, "v"), "amount"));
    EXPECT_EQ(figure.count, 3);
    EXPECT_EQ(figure.sum, 30);
    // The late sale is there for the next figure.
    const SumAndCount next = run(store->sumAndCount(Query(sales).where("vendoId", FilterOp::Equal, "v"), "amount"));
    EXPECT_EQ(next.count, 4);
    EXPECT_EQ(next.sum, 55);
}
