// The document store's operations against Google's Firestore emulator. Every test goes through the
// DocumentStore interface only, with a store from makeFirestoreStoreForTests(), so that the cases can
// join the shared conformance suite.
#include "firestore_test_env.h"
#include "value_printers.h"

#include "core/async.h"
#include "platform/firestore_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <set>

using namespace pennawick;
using testing_support::run;

namespace {

class FirestoreStore : public ::testing::Test {
protected:
    void SetUp() override { store = testing_firestore::makeFirestoreStoreForTests(); }
    std::unique_ptr<DocumentStore> store;
};

QString storeErrorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const StoreError& e) {
        return e.code();
    }
    return QStringLiteral("(no error)");
}

QStringList ids(const QuerySnapshot& s) {
    QStringList out;
    for (const auto& d : s.docs) out << d.id;
    return out;
}

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

}  // namespace

TEST_F(FirestoreStore, ValuesComeBackWithTheirKinds) {
    struct Case {
        const char* name;
        Value value;
    };
    const Case cases[] = {
        {"null", Value()},
        {"true", Value(true)},
        {"false", Value(false)},
        {"zero", Value(0)},
        {"port", Value(8728)},
        {"port as double", Value(8728.0)},
        {"largest integer", Value(std::numeric_limits<qint64>::max())},
        {"smallest integer", Value(std::numeric_limits<qint64>::min())},
        {"fraction", Value(0.1)},
        {"negative double", Value(-2.5)},
        {"NaN", Value(std::nan(""))},
        {"infinity", Value(std::numeric_limits<double>::infinity())},
        {"empty text", Value(QString())},
        {"unicode text", Value(QStringLiteral("Ñoño ₱ 100 — 🙂"))},
        {"timestamp", Value(Timestamp{1741305600, 123456000})},
        {"nested map", Value(ValueMap{{"b", ValueMap{{"c", 1}, {"d", 1.0}}}, {"e", "x"}})},
        {"empty map", Value(ValueMap{})},
        {"list", Value(ValueList{1, 2.0, "x", Value(), ValueMap{{"k", true}}})},
        {"empty list", Value(ValueList{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(store->set("kinds/doc", ValueMap{{"v", c.value}}));
        const auto snap = run(store->get("kinds/doc"));
        ASSERT_TRUE(snap.exists);
        const Value got = snap.data.value("v");
        EXPECT_EQ(got.type(), c.value.type()) << got.textForm().toStdString();
        EXPECT_TRUE(got == c.value) << got.textForm().toStdString();
    }
}

TEST_F(FirestoreStore, TimestampsKeepMicroseconds) {
    run(store->set("kinds/t", ValueMap{{"at", Timestamp{1741305600, 123456789}}}));
    const Timestamp t = run(store->get("kinds/t")).data.value("at").toTimestamp();
    EXPECT_EQ(t.seconds, 1741305600);
    EXPECT_EQ(t.nanos, 123456000);
}

TEST_F(FirestoreStore, MapsComeBackInKeyOrder) {
    run(store->set("kinds/m", ValueMap{{"zeta", 1}, {"alpha", ValueMap{{"y", 1}, {"b", 2}}}, {"mid", 3}}));
    const auto data = run(store->get("kinds/m")).data;
    EXPECT_EQ(data.keys(), (QStringList{"alpha", "mid", "zeta"}));
    EXPECT_EQ(data.value("alpha").toMap().keys(), (QStringList{"b", "y"}));
}

TEST_F(FirestoreStore, MissingDocument) {
    const auto snap = run(store->get("users/u1/vendos/none"));
    EXPECT_FALSE(snap.exists);
    EXPECT_EQ(snap.path, "users/u1/vendos/none");
    EXPECT_EQ(snap.id, "none");
    EXPECT_TRUE(snap.data.isEmpty());
}

TEST_F(FirestoreStore, SetReplacesTheWholeDocument) {
    run(store->set("users/u1", ValueMap{{"email", "a@b.c"}, {"displayName", "A"}}));
    run(store->set("users/u1", ValueMap{{"phoneNumber", "0917"}}));
    EXPECT_EQ(run(store->get("users/u1")).data, (ValueMap{{"phoneNumber", "0917"}}));
}

TEST_F(FirestoreStore, MergeWritesOnlyTheGivenTopLevelKeys) {
    run(store->set("users/u1", ValueMap{{"email", "a@b.c"}, {"app_preferences", ValueMap{{"darkMode", true}, {"x", 1}}},
                                        {"keep", "k"}}));
    run(store->merge("users/u1", ValueMap{{"app_preferences", ValueMap{{"darkMode", false}}}, {"added", true}}));
    EXPECT_EQ(run(store->get("users/u1")).data,
              (ValueMap{{"email", "a@b.c"}, {"app_preferences", ValueMap{{"darkMode", false}}}, {"keep", "k"}, {"added", true}}));

    // Keys are taken literally, whatever characters they hold.
    run(store->merge("users/u1", ValueMap{{"a.b", 1}, {"we`ird \\ key", 2}, {"1st", 3}, {"ключ", 4}}));
    const auto data = run(store->get("users/u1")).data;
    EXPECT_EQ(data.value("a.b"), Value(1));
    EXPECT_EQ(data.value("we`ird \\ key"), Value(2));
    EXPECT_EQ(data.value("1st"), Value(3));
    EXPECT_EQ(data.value("ключ"), Value(4));
    EXPECT_FALSE(data.contains("a"));
}

TEST_F(FirestoreStore, MergeCreatesAMissingDocument) {
    run(store->merge("users/new", ValueMap{{"app_preferences", ValueMap{{"darkMode", true}}}}));
    const auto snap = run(store->get("users/new"));
    EXPECT_TRUE(snap.exists);
    EXPECT_EQ(snap.data, (ValueMap{{"app_preferences", ValueMap{{"darkMode", true}}}}));
}

TEST_F(FirestoreStore, ServerTimestampsBecomeTheCommitTime) {
    const qint64 before = nowSeconds();
    run(store->set("vendo_key_index/AB12C",
                   ValueMap{{"userId", "u1"}, {"updatedAt", Value::serverTimestamp()},
                            {"nested", ValueMap{{"at", Value::serverTimestamp()}, {"n", 1}}}}));
    const auto data = run(store->get("vendo_key_index/AB12C")).data;
    ASSERT_TRUE(data.value("updatedAt").isTimestamp());
    const Timestamp at = data.value("updatedAt").toTimestamp();
    EXPECT_GE(at.seconds, before - 60);
    EXPECT_LE(at.seconds, nowSeconds() + 60);
    EXPECT_EQ(data.value("nested").toMap().value("at"), Value(at));
    EXPECT_EQ(data.value("nested").toMap().value("n"), Value(1));
    EXPECT_EQ(data.value("userId"), Value("u1"));

    run(store->merge("vendo_key_index/AB12C", ValueMap{{"updatedAt", Value::serverTimestamp()}}));
    const auto merged = run(store->get("vendo_key_index/AB12C")).data;
    EXPECT_GE(merged.value("updatedAt").toTimestamp(), at);
    EXPECT_EQ(merged.value("userId"), Value("u1"));
    EXPECT_EQ(merged.value("nested"), data.value("nested"));
}

TEST_F(FirestoreStore, ServerTimestampInsideAListIsRefusedAndWritesNothing) {
    EXPECT_EQ(storeErrorCode([&] { run(store->set("c/d", ValueMap{{"l", ValueList{Value::serverTimestamp()}}})); }),
              "invalid-argument");
    EXPECT_FALSE(run(store->get("c/d")).exists);
}

TEST_F(FirestoreStore, RemoveDeletesAndToleratesMissing) {
    run(store->set("c/d", ValueMap{{"a", 1}}));
    run(store->remove("c/d"));
    EXPECT_FALSE(run(store->get("c/d")).exists);
    run(store->remove("c/d"));
}

TEST_F(FirestoreStore, MalformedPathsAreRefused) {
    EXPECT_EQ(storeErrorCode([&] { run(store->get("users")); }), "invalid-argument");
    EXPECT_EQ(storeErrorCode([&] { run(store->set("users//x", ValueMap{})); }), "invalid-argument");
    EXPECT_EQ(storeErrorCode([&] { run(store->query(Query("users/u1"))); }), "invalid-argument");
    EXPECT_EQ(storeErrorCode([&] { run(store->count(Query(""))); }), "invalid-argument");
}

TEST_F(FirestoreStore, NewIdsAreTwentyLettersAndDigits) {
    std::set<QString> seen;
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{20}$"));
    for (int i = 0; i < 100; ++i) {
        const QString id = store->newId();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// Queries over one small collection; another user's documents must never show.
class FirestoreQuery : public FirestoreStore {
protected:
    void SetUp() override {
        FirestoreStore::SetUp();
        WriteBatch b;
        b.set("users/u1/items/i1", ValueMap{{"n", 1}, {"kind", "a"}});
        b.set("users/u1/items/i2", ValueMap{{"n", 2.5}, {"kind", "b"}});
        b.set("users/u1/items/i3", ValueMap{{"n", 2}, {"kind", "a"}});
        b.set("users/u1/items/i4", ValueMap{{"n", "text"}, {"kind", "a"}});
        b.set("users/u1/items/i5", ValueMap{{"kind", "a"}});
        b.set("users/u1/items/i6", ValueMap{{"n", 2}, {"kind", "b"}});
        b.set("users/u2/items/j1", ValueMap{{"n", 1}, {"kind", "a"}});
        run(store->commit(b));
    }
    Query items() const { return Query("users/u1/items"); }
};

TEST_F(FirestoreQuery, FiltersOrdersLimitsAndCursors) {
    const auto i3 = run(store->get("users/u1/items/i3"));
    struct Case {
        const char* name;
        Query query;
        QStringList expected;
    };
    const Case cases[] = {
        {"everything, by path", items(), {"i1", "i2", "i3", "i4", "i5", "i6"}},
        {"equality", items().where("kind", FilterOp::Equal, "a"), {"i1", "i3", "i4", "i5"}},
        {"an integer equals its double", items().where("n", FilterOp::Equal, 2.0), {"i3", "i6"}},
        {"a range without order comes by the range field",
         items().where("n", FilterOp::GreaterOrEqual, 2), {"i3", "i6", "i2"}},
        {"ties broken by path in the order's direction",
         items().where("n", FilterOp::Less, 100).orderBy("n", true), {"i2", "i6", "i3", "i1"}},
        {"order skips documents without the field, text after numbers", items().orderBy("n"),
         {"i1", "i3", "i6", "i2", "i4"}},
        {"a text bound matches only text", items().where("n", FilterOp::Greater, "a"), {"i4"}},
        {"a number bound matches only numbers", items().where("n", FilterOp::LessOrEqual, 2), {"i1", "i3", "i6"}},
        {"equality, order and limit", items().where("kind", FilterOp::Equal, "a").orderBy("n").limit(2), {"i1", "i3"}},
        {"after a document", items().orderBy("n").startAfterDocument(i3), {"i6", "i2", "i4"}},
        {"after a value", items().orderBy("n").startAfter(2), {"i2", "i4"}},
        {"after a value, descending", items().orderBy("n", true).startAfter(2), {"i1"}},
        {"range and cursor", items().where("n", FilterOp::Greater, 0).orderBy("n", true).startAfterDocument(i3).limit(5),
         {"i1"}},
        {"nothing matches", items().where("kind", FilterOp::Equal, "z"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snap = run(store->query(c.query));
        EXPECT_EQ(ids(snap), c.expected);
        EXPECT_EQ(run(store->count(c.query)), c.expected.size());
        for (const auto& d : snap.docs) {
            EXPECT_TRUE(d.exists);
            EXPECT_EQ(d.path, "users/u1/items/" + d.id);
        }
    }
}

TEST_F(FirestoreQuery, DocumentsCarryTheirData) {
    const auto snap = run(store->query(items().where("kind", FilterOp::Equal, "b")));
    ASSERT_EQ(snap.size(), 2);
    EXPECT_EQ(snap.docs[0].data, (ValueMap{{"n", 2.5}, {"kind", "b"}}));
    EXPECT_EQ(snap.docs[1].data, (ValueMap{{"n", 2}, {"kind", "b"}}));
}

TEST_F(FirestoreQuery, CursorsWithoutAnOrderAreRefused) {
    EXPECT_EQ(storeErrorCode([&] { run(store->query(items().startAfter(1))); }), "invalid-argument");
    const DocumentSnapshot noField = run(store->get("users/u1/items/i5"));
    EXPECT_EQ(storeErrorCode([&] { run(store->query(items().orderBy("n").startAfterDocument(noField))); }),
              "invalid-argument");
}

namespace {
QCoro::Task<std::vector<DocumentSnapshot>> readAllInBatches(DocumentStore* store, Query base, int batch) {
    std::vector<DocumentSnapshot> all;
    std::optional<DocumentSnapshot> last;
    for (;;) {
        Query q = base;
        q.limit(batch);
        if (last) q.startAfterDocument(*last);
        const auto snap = co_await store->query(q);
        for (const auto& d : snap.docs) all.push_back(d);
        if (snap.size() < batch) break;
        last = snap.docs.back();
    }
    co_return all;
}
}  // namespace

TEST_F(FirestoreStore, RangeReadInBatchesWithDocumentCursorsSeesEveryDocumentOnce) {
    // 1,234 documents whose order field has many ties, written in batches of 500.
    const int n = 1234;
    for (int start = 0; start < n; start += 500) {
        WriteBatch b;
        for (int i = start; i < std::min(n, start + 500); ++i)
            b.set(QStringLiteral("users/u1/vendo_transactions/t%1").arg(i, 4, 10, QLatin1Char('0')),
                  ValueMap{{"vendoId", i % 2 ? "v1" : "v2"}, {"createdAt", qint64(1'700'000'000'000) + i / 10}, {"amount", 5.0}});
        run(store->commit(b));
    }
    const Query range = Query("users/u1/vendo_transactions")
                            .where("createdAt", FilterOp::GreaterOrEqual, qint64(1'700'000'000'000))
                            .where("createdAt", FilterOp::LessOrEqual, qint64(1'700'000'000'100))
                            .orderBy("createdAt", true);
    EXPECT_EQ(run(store->count(range)), 1010);
    const auto all = run(readAllInBatches(store.get(), range, 500));
    ASSERT_EQ(all.size(), 1010u);
    std::set<QString> seen;
    for (size_t i = 0; i < all.size(); ++i) {
        seen.insert(all[i].id);
        if (i > 0) {
            const qint64 a = all[i - 1].data.value("createdAt").toInteger(), b = all[i].data.value("createdAt").toInteger();
            EXPECT_TRUE(a > b || (a == b && all[i - 1].id > all[i].id)) << i;
        }
    }
    EXPECT_EQ(seen.size(), 1010u);

    const Query oneVendo = Query("users/u1/vendo_transactions").where("vendoId", FilterOp::Equal, "v1");
    EXPECT_EQ(run(store->count(oneVendo)), 617);
    EXPECT_EQ(run(store->count(Query("users/u2/vendo_transactions"))), 0);
}

TEST_F(FirestoreStore, BatchAppliesAllWritesAtOnce) {
    run(store->set("c/old", ValueMap{{"a", 1}}));
    run(store->set("c/keep", ValueMap{{"a", 1}, {"b", 2}}));
    WriteBatch b;
    b.set("c/new", ValueMap{{"x", 1}}).merge("c/keep", ValueMap{{"b", 3}}).remove("c/old");
    run(store->commit(b));
    EXPECT_TRUE(run(store->get("c/new")).exists);
    EXPECT_EQ(run(store->get("c/keep")).data, (ValueMap{{"a", 1}, {"b", 3}}));
    EXPECT_FALSE(run(store->get("c/old")).exists);
    run(store->commit(WriteBatch()));
}

TEST_F(FirestoreStore, FailedBatchWritesNothing) {
    WriteBatch b;
    b.set("c/small", ValueMap{{"x", 1}});
    b.set("c/huge", ValueMap{{"s", QString(1'100'000, QLatin1Char('x'))}});  // over the 1 MiB value limit
    EXPECT_EQ(storeErrorCode([&] { run(store->commit(b)); }), "invalid-argument");
    EXPECT_FALSE(run(store->get("c/small")).exists);
    EXPECT_FALSE(run(store->get("c/huge")).exists);
}

namespace {

QCoro::Task<void> incrementBody(Transaction* tx, QString path, std::chrono::milliseconds hold) {
    const auto snap = co_await tx->get(path);
    if (hold.count() > 0) co_await delay(hold);
    tx->set(path, ValueMap{{"n", snap.data.value("n").toInteger() + 1}});
}

QCoro::Task<void> increment(DocumentStore* store, QString path, int maxAttempts, std::chrono::milliseconds hold) {
    // Named: g++ 12 destroys the captures of a lambda written inside a co_await expression twice.
    const DocumentStore::TransactionBody body = [path, hold](Transaction& tx) { return incrementBody(&tx, path, hold); };
    co_await store->runTransaction(body, maxAttempts);
}

// Runs increments side by side; gives the error text of each (empty when it succeeded).
QCoro::Task<QStringList> incrementTogether(DocumentStore* store, QString path, int count, int maxAttempts) {
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < count; ++i) running.push_back(increment(store, path, maxAttempts, std::chrono::milliseconds(100)));
    QStringList errors;
    for (auto& t : running) {
        try {
            co_await t;
            errors << QString();
        } catch (...) {
            errors << errorText(std::current_exception());
        }
    }
    co_return errors;
}

QCoro::Task<void> reserveKeyBody(Transaction* tx) {
    const auto index = co_await tx->get("vendo_key_index/AB12C");
    if (index.exists) throw StateError(QStringLiteral("Vendo key already exists."));
    tx->set("users/u1/vendos/v1", ValueMap{{"vendoKey", "AB12C"}});
    tx->set("vendo_key_index/AB12C", ValueMap{{"userId", "u1"}, {"updatedAt", Value::serverTimestamp()}});
}

QCoro::Task<void> readAfterWriteBody(Transaction* tx) {
    tx->set("c/a", ValueMap{{"x", 1}});
    co_await tx->get("c/b");
}

}  // namespace

TEST_F(FirestoreStore, TransactionReadsAndWritesTogether) {
    run(store->runTransaction([](Transaction& tx) { return reserveKeyBody(&tx); }));
    EXPECT_TRUE(run(store->get("users/u1/vendos/v1")).exists);
    const auto index = run(store->get("vendo_key_index/AB12C"));
    EXPECT_EQ(index.data.value("userId"), Value("u1"));
    EXPECT_TRUE(index.data.value("updatedAt").isTimestamp());
}

TEST_F(FirestoreStore, TransactionBodyErrorPassesThroughAndWritesNothing) {
    run(store->set("vendo_key_index/AB12C", ValueMap{{"userId", "someone else"}}));
    try {
        run(store->runTransaction([](Transaction& tx) { return reserveKeyBody(&tx); }));
        FAIL() << "no error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.text(), "Bad state: Vendo key already exists.");
    }
    EXPECT_FALSE(run(store->get("users/u1/vendos/v1")).exists);
    EXPECT_EQ(run(store->get("vendo_key_index/AB12C")).data.value("userId"), Value("someone else"));
}

TEST_F(FirestoreStore, TransactionReadAfterAWriteIsRefused) {
    EXPECT_EQ(storeErrorCode([&] { run(store->runTransaction([](Transaction& tx) { return readAfterWriteBody(&tx); })); }),
              "invalid-argument");
    EXPECT_FALSE(run(store->get("c/a")).exists);
}

TEST_F(FirestoreStore, ContendingTransactionsRunAgainUntilAllLand) {
    const auto errors = run(incrementTogether(store.get(), "c/counter", 3, 10));
    EXPECT_EQ(errors, (QStringList{"", "", ""}));
    EXPECT_EQ(run(store->get("c/counter")).data.value("n"), Value(3));
}

TEST_F(FirestoreStore, TransactionOutOfAttemptsFailsAborted) {
    // Two transactions that read and then write the same document cannot both commit; with one
    // attempt each, a loser reports contention (on a busy machine both may lose).
    const auto errors = run(incrementTogether(store.get(), "c/counter", 2, 1));
    ASSERT_EQ(errors.size(), 2);
    const QString aborted = "[cloud_firestore/aborted] Transaction lock timeout.";
    EXPECT_GE(errors.count(aborted), 1) << errors.join(" | ").toStdString();
    EXPECT_EQ(errors.count(aborted) + errors.count(QString()), 2) << errors.join(" | ").toStdString();
    const auto counter = run(store->get("c/counter"));
    EXPECT_EQ(counter.data.value("n").toInteger(), errors.count(QString()));
}

TEST(FirestoreSettings, StoreOfTheBackendAppUsesTheEmulator) {
    auto& emulator = testing_firestore::FirestoreEmulator::instance();
    emulator.clear();
    const QByteArray saved = qgetenv("FIRESTORE_EMULATOR_HOST");
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    QString error;
    const auto settings = InstallSettings::fromJson(
        QStringLiteral(R"({"firebase": {"projectId": "%1"}, "emulators": {"firestore": "%2"}})")
            .arg(testing_firestore::FirestoreEmulator::projectId(), emulator.host())
            .toUtf8(),
        &error);
    ASSERT_TRUE(settings) << error.toStdString();
    auto store = FirestoreDocumentStore::fromBackendApp(BackendOptions::fromSettings(*settings), *settings, nullptr);
    run(store->set("c/d", ValueMap{{"a", 1}}));
    EXPECT_EQ(run(store->get("c/d")).data.value("a"), Value(1));

    // The variable wins over the file.
    qputenv("FIRESTORE_EMULATOR_HOST", emulator.host().toUtf8());
    const auto elsewhere = InstallSettings::fromJson(
        QStringLiteral(R"({"firebase": {"projectId": "%1"}, "emulators": {"firestore": "127.0.0.1:1"}})")
            .arg(testing_firestore::FirestoreEmulator::projectId())
            .toUtf8(),
        &error);
    auto viaEnv = FirestoreDocumentStore::fromBackendApp(BackendOptions::fromSettings(*elsewhere), *elsewhere, nullptr);
    run(viaEnv->set("c/e", ValueMap{{"a", 2}}));
    EXPECT_EQ(run(viaEnv->get("c/e")).data.value("a"), Value(2));
    if (saved.isNull())
        qunsetenv("FIRESTORE_EMULATOR_HOST");
    else
        qputenv("FIRESTORE_EMULATOR_HOST", saved);

    EXPECT_THROW(FirestoreDocumentStore::fromBackendApp(BackendOptions(), InstallSettings(), nullptr), StateError);
}
