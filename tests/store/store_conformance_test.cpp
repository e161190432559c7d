// What every document store does alike, stated once and run against each store of
// storeFactories().
#include "store_factories.h"

#include "core/async.h"
#include "platform/document_store.h"
#include "services/database_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace pennawick;
using namespace std::chrono_literals;
using store_testing::StoreFactory;
using testing_support::run;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

class StoreConformance : public ::testing::TestWithParam<StoreFactory> {
protected:
    // A factory that cannot open its store fills why and returns no store; the test is then
    // skipped with that reason rather than failed.
    void SetUp() override {
        std::string why;
        m_opened = GetParam().open(&why);
        if (!m_opened.store) GTEST_SKIP() << why;
        // Every test writes under its own random root, so stores that keep data between tests
        // never show one test another test's documents.
        m_root = QStringLiteral("runs/") + randomDocumentId();
    }

    DocumentStore& store() { return *m_opened.store; }
    QString col(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    void put(const QString& path, ValueMap data) { run(store().set(path, std::move(data))); }
    DocumentSnapshot fetch(const QString& path) { return run(store().get(path)); }
    // Joins ids with single spaces in result order, so the expected strings check order as well as
    // membership.
    static QString ids(const QuerySnapshot& s) {
        QStringList out;
        for (const auto& d : s.docs) out << d.id;
        return out.join(QLatin1Char(' '));
    }
    QString idsOf(Query q) { return ids(run(store().query(std::move(q)))); }

    template<typename F>
    static QString errorCode(F&& f) {
        try {
            f();
        } catch (const StoreError& e) {
            return e.code();
        } catch (const std::exception& e) {
            return QStringLiteral("not a StoreError: ") + QString::fromUtf8(e.what());
        }
        return QStringLiteral("no error");
    }

    // The numbers collection: one field `n` of many kinds, one document without it.
    QString fillNumbers() {
        // Eleven documents. n holds integers equal to doubles (c and d), a text "2", null, a
        // boolean, a timestamp and a negative fraction. f has no n at all, so only queries without
        // a filter on n see it.
        const QString c = col(QStringLiteral("nums"));
        const std::vector<std::pair<QString, ValueMap>> docs = {
            {"a", {{"n", 1}}},
            {"b", {{"n", 1.5}}},
            {"c", {{"n", 2}}},
            {"d", {{"n", 2.0}}},
            {"e", {{"n", "2"}}},
            {"f", {{"other", 1}}},
            {"g", {{"n", nullptr}}},
            {"h", {{"n", true}}},
            {"i", {{"n", 3}}},
            {"j", {{"n", -1.5}}},
            {"k", {{"n", Timestamp{10, 0}}}},
        };
        WriteBatch b;
        for (const auto& [id, data] : docs) b.set(joinPath(c, id), data);
        run(store().commit(b));
        return c;
    }

    // Sales-like documents: vendoId and createdAt, with ties, a double, a text and a gap.
    QString fillSales() {
        // t02, t03 and t04 tie at 200, t04 as the double 200.0. t08's createdAt is text, t09 has
        // none, and t10 sits between the ties and 300.
        const QString c = col(QStringLiteral("vendo_transactions"));
        const std::vector<std::pair<QString, ValueMap>> docs = {
            {"t01", {{"vendoId", "v1"}, {"createdAt", 100}}},
            {"t02", {{"vendoId", "v1"}, {"createdAt", 200}}},
            {"t03", {{"vendoId", "v2"}, {"createdAt", 200}}},
            {"t04", {{"vendoId", "v1"}, {"createdAt", 200.0}}},
            {"t05", {{"vendoId", "v1"}, {"createdAt", 300}}},
            {"t06", {{"vendoId", "v1"}, {"createdAt", 400}}},
            {"t07", {{"vendoId", "v2"}, {"createdAt", 300}}},
            {"t08", {{"vendoId", "v1"}, {"createdAt", "300"}}},
            {"t09", {{"vendoId", "v1"}}},
            {"t10", {{"vendoId", "v1"}, {"createdAt", 250}}},
        };
        WriteBatch b;
        for (const auto& [id, data] : docs) b.set(joinPath(c, id), data);
        run(store().commit(b));
        return c;
    }

    store_testing::OpenedStore m_opened;
    QString m_root;
};

// ---- documents and values ----

TEST_P(StoreConformance, ValuesComeBackWithTheirKinds) {
    const QString p = col("docs/kinds");
    const ValueMap written = {
        {"null", nullptr},
        {"yes", true},
        {"no", false},
        {"int", 1},
        {"double", 1.0},
        {"big", qint64(9007199254740993)},
        {"min", std::numeric_limits<qint64>::min()},
        {"negative", -42},
        {"fraction", 3.25},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"text", "h\u00e9llo \u2603 \U0001D11E"},
        {"empty", ""},
        {"time", Timestamp{1700000000, 123456000}},
        {"before1970", Timestamp{-86400, 5000}},
        {"map", ValueMap{{"z", 1}, {"a", ValueMap{{"deep", ValueList{1, "two"}}}}}},
        {"list", ValueList{1, "two", 3.0, ValueMap{{"inner", ValueList{}}}, ValueMap{}, nullptr}},
        {"emptyMap", ValueMap{}},
    };
    put(p, written);
    const auto got = fetch(p);
    ASSERT_TRUE(got.exists);
    EXPECT_EQ(got.id, "kinds");
    EXPECT_EQ(got.path, p);
    EXPECT_EQ(got.data, written);
    EXPECT_TRUE(got.data.value("int").isInteger());
    EXPECT_TRUE(got.data.value("double").isDouble());
    // 2^53 + 1 has no exact double, so this fails if a store passes integers through doubles.
    EXPECT_EQ(got.data.value("big").toInteger(), 9007199254740993);
    // A double with a whole value, inside a list, must stay a double.
    EXPECT_TRUE(got.data.value("list").toList()[2].isDouble());

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is checked separately, since NaN never equals itself and would fail the whole-map
    // comparison above.
    put(p, {{"nan", nan}});
    EXPECT_TRUE(std::isnan(fetch(p).data.value("nan").toDouble()));
}

TEST_P(StoreConformance, MissingDocumentHasPathAndIdButNoData) {
    const auto got = fetch(col("docs/none"));
    EXPECT_FALSE(got.exists);
    EXPECT_EQ(got.id, "none");
    EXPECT_EQ(got.path, col("docs/none"));
    EXPECT_TRUE(got.data.isEmpty());
}

TEST_P(StoreConformance, SetReplacesWholeAndMergeWritesOnlyItsKeys) {
    const QString p = col("docs/m");
    put(p, {{"a", 1}, {"b", ValueMap{{"x", 1}, {"y", 2}}}});
    run(store().merge(p, {{"b", ValueMap{{"x", 5}}}, {"c", 3}}));
    // The merge replaced b as a whole, dropping y, because it writes top-level keys only. The set
    // that follows drops every key it does not name.
    EXPECT_EQ(fetch(p).data, (ValueMap{{"a", 1}, {"b", ValueMap{{"x", 5}}}, {"c", 3}}));
    put(p, {{"d", 4}});
    EXPECT_EQ(fetch(p).data, (ValueMap{{"d", 4}}));

    const QString fresh = col("docs/fresh");
    // Merging into a missing document creates it.
    run(store().merge(fresh, {{"k", "v"}}));
    EXPECT_EQ(fetch(fresh).data, (ValueMap{{"k", "v"}}));

    // An empty document exists.
    put(col("docs/empty"), {});
    EXPECT_TRUE(fetch(col("docs/empty")).exists);
}

TEST_P(StoreConformance, RemoveDeletesAndMissingIsFine) {
    const QString p = col("docs/r");
    put(p, {{"a", 1}});
    run(store().remove(p));
    EXPECT_FALSE(fetch(p).exists);
    // Removing a missing document, or one in a collection that never existed, succeeds.
    run(store().remove(p));
    run(store().remove(col("nowhere/x")));
    // The docs collection under this root held only r, so nothing is left.
    EXPECT_EQ(idsOf(Query(col("docs"))), "");
}

TEST_P(StoreConformance, ServerTimestampsBecomeOneCommitTime) {
    const auto before = QDateTime::currentMSecsSinceEpoch();
    WriteBatch b;
    b.set(col("ts/a"), {{"at", Value::serverTimestamp()}, {"nested", ValueMap{{"at", Value::serverTimestamp()}}}});
    b.merge(col("ts/b"), {{"at", Value::serverTimestamp()}, {"keep", 1}});
    run(store().commit(b));
    const auto after = QDateTime::currentMSecsSinceEpoch();

    const auto a = fetch(col("ts/a")).data;
    const auto bdoc = fetch(col("ts/b")).data;
    ASSERT_TRUE(a.value("at").isTimestamp());
    // All markers of one commit, nested and merged alike, resolve to one instant. The check allows
    // a second on either side of the local clock for skew between the test and the store.
    const qint64 ms = a.value("at").toTimestamp().toMsecs();
    EXPECT_GE(ms, before - 1000);
    EXPECT_LE(ms, after + 1000);
    EXPECT_EQ(a.value("nested").toMap().value("at"), a.value("at"));
    EXPECT_EQ(bdoc.value("at"), a.value("at"));
    EXPECT_EQ(bdoc.value("keep"), Value(1));

    // Not inside lists; the failed write writes nothing.
    EXPECT_EQ(errorCode([&] { put(col("ts/c"), {{"l", ValueList{Value::serverTimestamp()}}}); }), "invalid-argument");
    // The refused write leaves no document behind.
    EXPECT_FALSE(fetch(col("ts/c")).exists);
}

TEST_P(StoreConformance, GeneratedIdsAreTwentyLettersAndDigits) {
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = store().newId();
        ASSERT_EQ(id.size(), 20);
        // Requires ASCII as well, since isLetterOrNumber alone would also accept accented letters.
        for (QChar c : id) ASSERT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST_P(StoreConformance, WrongPathsAndQueriesAreInvalidArguments) {
    // col("only-collection") is a collection path, with an odd number of segments, so it names no
    // document.
    EXPECT_EQ(errorCode([&] { fetch(col("only-collection")); }), "invalid-argument");
    // An empty segment makes the path invalid.
    EXPECT_EQ(errorCode([&] { put(col("a//b"), {}); }), "invalid-argument");
    EXPECT_EQ(errorCode([&] { run(store().query(Query(col("docs/x")))); }), "invalid-argument");
    // Range filters on two different fields are refused.
    EXPECT_EQ(errorCode([&] {
                  run(store().query(Query(col("nums")).where("a", FilterOp::Greater, 1).where("b", FilterOp::Less, 2)));
              }),
              "invalid-argument");
    // With a range filter, the first order must be on the range field; ordering by another field
    // is refused.
    EXPECT_EQ(errorCode([&] { run(store().query(Query(col("nums")).where("a", FilterOp::Greater, 1).orderBy("b"))); }),
              "invalid-argument");
    // A value cursor needs an order to apply to.
    EXPECT_EQ(errorCode([&] { run(store().query(Query(col("nums")).startAfter(1))); }), "invalid-argument");
}

// Maps (or, with `lists`, a list of one map at every other level) nested `levels` deep around
// `leaf`. Built without recursion, so it can be deeper than any stack would allow.
Value nested(int levels, Value leaf, bool lists = false) {
    // Wraps from the inside out: nested(2, 1) is {m: {m: 1}}. With lists, the odd wraps are
    // one-element lists, so lists and maps alternate and no list sits directly inside a list.
    Value v = std::move(leaf);
    for (int i = 0; i < levels; ++i)
        v = lists && i % 2 == 1 ? Value(ValueList{std::move(v)}) : Value(ValueMap{{"m", std::move(v)}});
    return v;
}

// Firestore's size of a document at `path` with text fields of these lengths (one-letter names).
qint64 documentSize(const QString& path, std::initializer_list<qint64> textLengths) {
    // Starts from 16 and 32 fixed bytes and adds each path segment's UTF-8 bytes plus one. Each
    // field then adds its one-letter name plus one, and its text plus one. For path c/d with two
    // empty texts: 48 + 2 + 2 + 3 + 3 = 58.
    qint64 size = 16 + 32;
    for (const auto& s : path.split(QLatin1Char('/'))) size += s.toUtf8().size() + 1;
    for (qint64 n : textLengths) size += 2 + n + 1;
    return size;
}

TEST_P(StoreConformance, WritesBeyondFirestoresLimitsAreRefusedAndWriteNothing) {
    const QString p = col("limits/doc");
    // rest / 2 text bytes in a and rest - rest / 2 in b add up to the limit exactly; one more byte
    // makes the case that is one over.
    const qint64 rest = kMaxDocumentBytes - documentSize(p, {0, 0});  // text bytes that just fit in two fields
    auto refused = [&](const QString& why) {
        return QStringLiteral("[cloud_firestore/invalid-argument] The document \"%1\" cannot be stored: %2.").arg(p, why);
    };
    // Maps count as levels: nested(20, 1) is accepted and nested(21, 1) refused.
    const QString tooDeep = refused(QStringLiteral("field \"a\" nests maps and lists deeper than 20 levels"));
    struct Case {
        const char* name;
        ValueMap data;
        QString error;  // empty: stored and read back alike
    };
    // An empty map as the leaf counts as a level of its own: 19 maps around it pass, 20 fail. An
    // empty list after 20 maps does not pass the limit. 100000 levels are refused with the same
    // text.
    const Case cases[] = {
        {"20 maps", {{"a", nested(20, 1)}}, {}},
        {"21 maps", {{"a", nested(21, 1)}}, tooDeep},
        {"20 maps around an empty map", {{"a", nested(19, ValueMap{})}}, {}},
        {"21 maps around an empty map", {{"a", nested(20, ValueMap{})}}, tooDeep},
        {"20 maps around an empty list", {{"a", nested(20, ValueList{})}}, {}},
        {"maps and lists 20 deep", {{"a", nested(20, "x", true)}}, {}},
        {"maps and lists 21 deep", {{"a", nested(21, "x", true)}}, tooDeep},
        {"100000 maps", {{"a", nested(100000, 1)}}, tooDeep},
        {"a list in a list", {{"a", ValueList{1, ValueList{2}}}}, refused(QStringLiteral("field \"a\" holds a list directly inside a list"))},
        {"a document of exactly the limit", {{"a", QString(rest / 2, QLatin1Char('x'))}, {"b", QString(rest - rest / 2, QLatin1Char('y'))}}, {}},
        {"a document one byte over",
         {{"a", QString(rest / 2, QLatin1Char('x'))}, {"b", QString(rest - rest / 2 + 1, QLatin1Char('y'))}},
         refused(QStringLiteral("it is %1 bytes, more than the 1048576 a document may hold").arg(kMaxDocumentBytes + 1))},
        {"a text of the longest size", {{"a", QString(kMaxTextBytes, QLatin1Char('x'))}}, {}},
        {"a text one byte longer", {{"a", ValueMap{{"k", QString(kMaxTextBytes + 1, QLatin1Char('x'))}}}},
         refused(QStringLiteral("the text in field \"a\" is longer than 1048487 bytes"))},
        {"a field name of the longest size", {{QString(kMaxFieldNameBytes, QLatin1Char('n')), 1}}, {}},
        {"a field name one byte longer", {{"a", ValueMap{{QString(kMaxFieldNameBytes + 1, QLatin1Char('n')), 1}}}},
         refused(QStringLiteral("a field name is longer than 1500 bytes"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no document, so a refused write is seen to write nothing rather
        // than keep an earlier case's data.
        run(store().remove(p));
        QString error;
        try {
            put(p, c.data);
        } catch (const StoreError& e) {
            error = e.text();
        }
        // The whole text is compared, not just the code, so the refusal must name the field and
        // the limit.
        EXPECT_EQ(error, c.error);
        const auto got = fetch(p);
        EXPECT_EQ(got.exists, c.error.isEmpty());
        if (c.error.isEmpty()) {
            EXPECT_TRUE(got.data == c.data);
            continue;
        }
        // Merged, batched or in a transaction alike: nothing is written.
        EXPECT_EQ(errorCode([&] { run(store().merge(p, c.data)); }), "invalid-argument");
        WriteBatch b;
        b.set(col("limits/other"), {{"x", 1}});
        // A valid write batched with the bad one must not land either: the batch commits whole or
        // not at all.
        b.set(p, c.data);
        EXPECT_EQ(errorCode([&] { run(store().commit(b)); }), "invalid-argument");
        EXPECT_FALSE(fetch(p).exists);
        EXPECT_FALSE(fetch(col("limits/other")).exists);
    }
    // A merge that makes the document outgrow the limit is refused too.
    put(p, {{"a", QString(rest / 2, QLatin1Char('x'))}});
    // Each write alone fits, but merged together they pass the limit by one byte.
    EXPECT_EQ(errorCode([&] { run(store().merge(p, {{"b", QString(rest - rest / 2 + 1, QLatin1Char('y'))}})); }), "invalid-argument");
    // The refused merge left the document as it was.
    EXPECT_EQ(fetch(p).data.keys(), QStringList{"a"});
}

// ---- queries ----

TEST_P(StoreConformance, EachFilterWithIntegersAndDoubles) {
    const QString c = fillNumbers();
    struct Case {
        FilterOp op;
        Value v;
        const char* expected;  // ids in result order
    };
    // Equality matches numbers by value across integer and double, so 2 finds c and d, but never
    // the text "2". A range takes only values of its bound's kind, so Greater 1 finds 1.5, 2, 2.0
    // and 3 and none of e, h or k.
    const Case cases[] = {
        {FilterOp::Equal, 2, "c d"},
        {FilterOp::Equal, 2.0, "c d"},
        {FilterOp::Equal, 1, "a"},
        {FilterOp::Equal, 1.5, "b"},
        {FilterOp::Equal, "2", "e"},
        {FilterOp::Equal, nullptr, "g"},
        {FilterOp::Equal, true, "h"},
        {FilterOp::Equal, 4, ""},
        // Range results come ordered by the field, ties by path; only values of the bound's kind.
        {FilterOp::Greater, 1, "b c d i"},
        {FilterOp::Greater, 1.0, "b c d i"},
        {FilterOp::GreaterOrEqual, 1, "a b c d i"},
        {FilterOp::Less, 2, "j a b"},
        {FilterOp::LessOrEqual, 2.0, "j a b c d"},
        {FilterOp::Less, 0, "j"},
        {FilterOp::Greater, 1.5, "c d i"},
        {FilterOp::GreaterOrEqual, 2, "c d i"},
        {FilterOp::Greater, "1", "e"},
        {FilterOp::GreaterOrEqual, false, "h"},
        {FilterOp::Greater, Timestamp{0, 0}, "k"},
        {FilterOp::Less, "", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(QStringLiteral("n %1 %2").arg(int(k.op)).arg(k.v.textForm()).toStdString());
        EXPECT_EQ(idsOf(Query(c).where("n", k.op, k.v)), k.expected);
    }
    // Two ranges on one field combine: above 1 and below 3 leaves 1.5, 2 and 2.0.
    EXPECT_EQ(idsOf(Query(c).where("n", FilterOp::Greater, 1).where("n", FilterOp::Less, 3)), "b c d");
    EXPECT_EQ(idsOf(Query(c).where("n", FilterOp::GreaterOrEqual, 1.5).where("n", FilterOp::LessOrEqual, 2)), "b c d");
    // A range that cannot hold anything returns no documents rather than an error.
    EXPECT_EQ(idsOf(Query(c).where("n", FilterOp::Greater, 2).where("n", FilterOp::Less, 2)), "");
}

TEST_P(StoreConformance, EqualityWithRangeAndOrderBreaksTiesByPathInTheOrderDirection) {
    const QString c = fillSales();
    // v1 from 200 to 300 inclusive: t02 and t04 at 200, t10 at 250, t05 at 300. t08's text "300"
    // is another kind and falls outside.
    auto month = [&] {
        return Query(c)
            .where("vendoId", FilterOp::Equal, "v1")
            .where("createdAt", FilterOp::GreaterOrEqual, 200)
            .where("createdAt", FilterOp::LessOrEqual, 300);
    };
    // Descending puts t04 before t02, because the tie at 200 breaks by path in the order's
    // direction.
    EXPECT_EQ(idsOf(month().orderBy("createdAt", true)), "t05 t10 t04 t02");
    EXPECT_EQ(idsOf(month().orderBy("createdAt")), "t02 t04 t10 t05");
    EXPECT_EQ(idsOf(month().orderBy("createdAt", true).limit(2)), "t05 t10");
    // A double bound selects integers by value; text sorts after every number.
    EXPECT_EQ(idsOf(Query(c).where("vendoId", FilterOp::Equal, "v1").where("createdAt", FilterOp::GreaterOrEqual, 200.5).orderBy("createdAt")),
              "t10 t05 t06");
    // Ordered descending without a range, t08's text comes first, since text sorts above every
    // number.
    EXPECT_EQ(idsOf(Query(c).where("vendoId", FilterOp::Equal, "v1").orderBy("createdAt", true).limit(3)), "t08 t06 t05");
    // Equalities alone come by path; a missing order field excludes the document.
    EXPECT_EQ(idsOf(Query(c).where("vendoId", FilterOp::Equal, "v1")), "t01 t02 t04 t05 t06 t08 t09 t10");
    EXPECT_EQ(idsOf(Query(c).where("vendoId", FilterOp::Equal, "v1").where("createdAt", FilterOp::Equal, 200)), "t02 t04");
    // Ordering alone drops t09, and the ties at 200 from both vendos run t02, t03, t04 by path.
    EXPECT_EQ(idsOf(Query(c).orderBy("createdAt")), "t01 t02 t03 t04 t10 t05 t07 t06 t08");
}

TEST_P(StoreConformance, OrderAcrossKindsAndWithinListsAndMaps) {
    const QString c = col("mixed");
    const std::vector<std::pair<QString, Value>> docs = {
        {"x3", nullptr}, {"a9", false}, {"m2", true}, {"z1", -1}, {"c4", 0.5}, {"q8", 1},
        {"e5", Timestamp{5, 0}}, {"y6", "a"}, {"d0", "b"}, {"h7", ValueList{1}}, {"b2", ValueMap{{"a", 1}}},
    };
    WriteBatch b;
    for (const auto& [id, v] : docs) b.set(joinPath(c, id), {{"v", v}});
    b.set(joinPath(c, "a0"), {{"other", 1}});
    run(store().commit(b));
    // Kinds sort as null, booleans, numbers, timestamps, texts, lists, maps; a0 has no v and is
    // left out.
    EXPECT_EQ(idsOf(Query(c).orderBy("v")), "x3 a9 m2 z1 c4 q8 e5 y6 d0 h7 b2");
    EXPECT_EQ(idsOf(Query(c).orderBy("v", true)), "b2 h7 d0 y6 e5 q8 c4 z1 m2 a9 x3");

    const QString n = col("nested");
    WriteBatch nb;
    nb.set(joinPath(n, "l1"), {{"v", ValueList{1}}});
    nb.set(joinPath(n, "l2"), {{"v", ValueList{1, 0}}});
    nb.set(joinPath(n, "l3"), {{"v", ValueList{2}}});
    nb.set(joinPath(n, "l4"), {{"v", ValueList{}}});
    nb.set(joinPath(n, "m1"), {{"v", ValueMap{{"b", 0}}}});
    nb.set(joinPath(n, "m2"), {{"v", ValueMap{{"a", 2}}}});
    nb.set(joinPath(n, "m3"), {{"v", ValueMap{{"b", 0}, {"a", 1}}}});
    nb.set(joinPath(n, "m4"), {{"v", ValueMap{{"a", 1}}}});
    nb.set(joinPath(n, "m5"), {{"v", ValueMap{}}});
    run(store().commit(nb));
    // Lists compare item by item, then the shorter comes first: [] < [1] < [1, 0] < [2]. Maps
    // compare as if their keys were sorted: {b:0, a:1} reads as {a:1, b:0}, so it follows {a:1}
    // and precedes {a:2}. {b:0} comes last, since its first key is b.
    EXPECT_EQ(idsOf(Query(n).orderBy("v")), "l4 l1 l2 l3 m5 m4 m3 m2 m1");
    // Maps are equal whatever the order of their keys.
    EXPECT_EQ(idsOf(Query(n).where("v", FilterOp::Equal, ValueMap{{"a", 1}, {"b", 0}})), "m3");
}

TEST_P(StoreConformance, LimitsWithDocumentAndValueCursors) {
    const QString c = col("pages");
    struct Row {
        QString id;
        int score;
    };
    std::vector<Row> rows;
    WriteBatch b;
    for (int i = 0; i < 12; ++i) {
        // (i * 5) % 12 visits each number from 0 to 11 once, since 5 and 12 share no factor, so
        // ids p00 to p11 are each used. Scores i / 3 give three rows each to 0, 1, 2 and 3; p00,
        // p05 and p10 get score 0.
        Row r{QStringLiteral("p%1").arg((i * 5) % 12, 2, 10, QLatin1Char('0')), i / 3};
        b.set(joinPath(c, r.id), {{"score", r.score}});
        rows.push_back(r);
    }
    run(store().commit(b));
    // The expected order is by score, with ties by id ascending. Descending is its exact reverse,
    // so ties run by id descending.
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return std::tie(x.score, x.id) < std::tie(y.score, y.id); });
    QStringList ascending, byPath;
    for (const auto& r : rows) ascending << r.id;
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    byPath = ascending;
    byPath.sort();

    // Fetches pages of five, each continuing after the previous page's last document; the guard
    // stops the loop at ten pages if paging never ends.
    auto pageAll = [&](Query base, std::vector<int>* sizes) {
        QStringList all;
        std::optional<DocumentSnapshot> last;
        for (int guard = 0; guard < 10; ++guard) {
            Query q = base;
            q.limit(5);
            if (last) q.startAfterDocument(*last);
            const auto page = run(store().query(q));
            sizes->push_back(static_cast<int>(page.size()));
            if (page.isEmpty()) break;
            for (const auto& d : page.docs) all << d.id;
            last = page.docs.back();
        }
        return all.join(QLatin1Char(' '));
    };
    std::vector<int> sizes;
    EXPECT_EQ(pageAll(Query(c).orderBy("score"), &sizes), ascending.join(QLatin1Char(' ')));
    // Twelve rows give pages of 5, 5 and 2, then an empty page that ends the loop.
    EXPECT_EQ(sizes, (std::vector<int>{5, 5, 2, 0}));
    sizes.clear();
    EXPECT_EQ(pageAll(Query(c).orderBy("score", true), &sizes), descending.join(QLatin1Char(' ')));
    sizes.clear();
    EXPECT_EQ(pageAll(Query(c), &sizes), byPath.join(QLatin1Char(' ')));

    // A value cursor skips every row with that value or before it: after score 1, the six rows
    // with scores 2 and 3 remain.
    EXPECT_EQ(idsOf(Query(c).orderBy("score").startAfter(1)), ascending.mid(6).join(QLatin1Char(' ')));
    EXPECT_EQ(idsOf(Query(c).orderBy("score", true).startAfter(2)), descending.mid(6).join(QLatin1Char(' ')));
    // 1.5 lies between two scores, so it skips the same six rows as 1 does.
    EXPECT_EQ(idsOf(Query(c).orderBy("score").startAfter(1.5).limit(2)), ascending.mid(6, 2).join(QLatin1Char(' ')));

    const QString s = fillSales();
    auto v1 = [&] { return Query(s).where("vendoId", FilterOp::Equal, "v1").orderBy("createdAt", true); };
    std::vector<int> salesSizes;
    // t08's text comes first, t09 is left out for lacking createdAt, and the ties run t04 then
    // t02, by path descending.
    EXPECT_EQ(pageAll(v1(), &salesSizes), "t08 t06 t05 t10 t04 t02 t01");
    // After the value 300 in descending order, t08 and t05 are skipped and t10 onward remain.
    EXPECT_EQ(idsOf(v1().startAfter(300)), "t10 t04 t02 t01");
    // A document cursor keeps its place among ties.
    const auto t04 = fetch(joinPath(s, "t04"));
    // A document cursor at t04 skips t04 but keeps its tie t02, which a value cursor at 200 would
    // also skip.
    EXPECT_EQ(idsOf(v1().startAfterDocument(t04)), "t02 t01");
    EXPECT_EQ(idsOf(Query(s).where("vendoId", FilterOp::Equal, "v1").orderBy("createdAt").startAfterDocument(t04)), "t10 t05 t06 t08");
}

// A document cursor sitting exactly on an inclusive bound still excludes itself and the ties
// before it.
TEST_P(StoreConformance, ADocumentCursorOnAnInclusiveBoundSkipsItselfAndEarlierTies) {
    const QString c = col("ties");
    WriteBatch b;
    for (const char* id : {"a", "b", "c"}) b.set(joinPath(c, id), {{"t", 5}});
    b.set(joinPath(c, "d"), {{"t", 6}});
    b.set(joinPath(c, "z"), {{"t", 4}});
    run(store().commit(b));
    struct Case {
        FilterOp op;
        bool descending;
        const char* after;
        const char* expected;
    };
    // a, b and c tie at 5. Ascending, the ties run a, b, c, so after b only c and d remain.
    // Descending, they run c, b, a and then z at 4, so after c come b, a, z.
    const Case cases[] = {
        {FilterOp::GreaterOrEqual, false, "a", "b c d"},
        {FilterOp::GreaterOrEqual, false, "b", "c d"},
        {FilterOp::GreaterOrEqual, false, "c", "d"},
        {FilterOp::LessOrEqual, true, "c", "b a z"},
        {FilterOp::LessOrEqual, true, "b", "a z"},
        {FilterOp::LessOrEqual, true, "a", "z"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.descending ? "<= 5 descending after " : ">= 5 after ") + k.after);
        const auto cursor = fetch(joinPath(c, k.after));
        const Query q = Query(c).where("t", k.op, 5).orderBy("t", k.descending).startAfterDocument(cursor);
        EXPECT_EQ(idsOf(q), k.expected);
        // The count of the same query with its cursor must agree with the ids: one more than the
        // number of spaces.
        EXPECT_EQ(run(store().count(q)), QString(k.expected).count(' ') + 1);
    }
}

TEST_P(StoreConformance, CountsFollowFiltersLimitsAndCursors) {
    const QString c = fillNumbers();
    // All eleven, f included, since no filter needs n.
    EXPECT_EQ(run(store().count(Query(c))), 11);
    EXPECT_EQ(run(store().count(Query(c).where("n", FilterOp::Equal, 2))), 2);
    // Only the numbers above 1: b, c, d and i.
    EXPECT_EQ(run(store().count(Query(c).where("n", FilterOp::Greater, 1))), 4);
    // A limit caps the count.
    EXPECT_EQ(run(store().count(Query(c).limit(3))), 3);
    EXPECT_EQ(run(store().count(Query(col("nothing-here")))), 0);
    const QString s = fillSales();
    auto month = Query(s)
                     .where("vendoId", FilterOp::Equal, "v1")
                     .where("createdAt", FilterOp::GreaterOrEqual, 200)
                     .where("createdAt", FilterOp::LessOrEqual, 300)
                     .orderBy("createdAt", true);
    EXPECT_EQ(run(store().count(month)), 4);
    EXPECT_EQ(run(store().count(Query(s).where("vendoId", FilterOp::Equal, "v1"))), 8);
    // After t10 in descending order, only t04 and t02 are left.
    EXPECT_EQ(run(store().count(month.startAfterDocument(fetch(joinPath(s, "t10"))))), 2);
}

// ---- sums and counts ----

// Amounts of every kind: integers, fractions exact in binary (so any adding order gives the same
// double), and values that are not numbers or missing, which count and add nothing (Firestore's
// aggregation with a sum alone would not count a document without the field).
TEST_P(StoreConformance, SumsAndCountsFollowFiltersAndSkipWhatIsNotANumber) {
    const QString c = col(QStringLiteral("vendo_transactions"));
    const std::vector<std::pair<QString, ValueMap>> docs = {
        {"s01", {{"vendoId", "v1"}, {"createdAt", 100}, {"amount", 5}}},
        {"s02", {{"vendoId", "v1"}, {"createdAt", 200}, {"amount", 2.5}}},
        {"s03", {{"vendoId", "v2"}, {"createdAt", 200}, {"amount", 10}}},
        {"s04", {{"vendoId", "v1"}, {"createdAt", 300}, {"amount", "7"}}},
        {"s05", {{"vendoId", "v1"}, {"createdAt", 400}}},
        {"s06", {{"vendoId", "v2"}, {"createdAt", 500}, {"amount", 0.25}}},
        {"s07", {{"a_list", ValueList{1, ValueMap{{"amount", 99}}}}, {"vendoId", "v1"}, {"createdAt", 500}, {"amount", 20}, {"zz", "x"}}},
        {"s08", {{"vendoId", "v1"}, {"createdAt", 600}, {"amount", nullptr}}},
        {"s09", {{"vendoId", "v1"}, {"createdAt", 700}, {"amount", true}}},
        {"s10", {{"vendoId", "v3"}, {"createdAt", 800}, {"amount", 7}}},
        {"s11", {{"vendoId", "v3"}, {"createdAt", 900}, {"amount", -3}}},
        {"s12", {{"vendoId", "v4"}, {"createdAt", 900}, {"amount", ValueMap{{"value", 4}}}}},
        {"s13", {{"vendoId", "v4"}, {"createdAt", 950}, {"amount", Timestamp{4, 0}}}},
        {"s14", {{"vendoId", "v5"}, {"createdAt", 100}, {"amount", qint64(1) << 62}}},
        {"s15", {{"vendoId", "v5"}, {"createdAt", 100}, {"amount", qint64(1) << 62}}},
    };
    WriteBatch b;
    for (const auto& [id, data] : docs) b.set(joinPath(c, id), data);
    run(store().commit(b));

    auto vendo = [&](const char* id) { return Query(c).where("vendoId", FilterOp::Equal, id); };
    struct Case {
        const char* name;
        Query q;
        SumAndCount expected;
    };
    // For v1, 5 + 2.5 + 20 = 27.5 over seven sales; the text, missing, null and boolean amounts
    // are counted but add nothing, and s07's 99 inside a list is not its amount. From 200 to 500:
    // 2.5 + 10 + 0.25 + 20 over six sales. Below 200, the two 2^62 amounts make 2^63, past the
    // largest qint64, so the sum has to be a double. A range on amount takes only numbers: 5 + 2.5
    // + 10 + 20 + 7 = 44.5 over five.
    const Case cases[] = {
        {"a collection that does not exist", Query(col("nothing-here")), {0.0, 0}},
        {"no match", vendo("nobody"), {0.0, 0}},
        {"one integer", vendo("v2").where("createdAt", FilterOp::LessOrEqual, 200), {10.0, 1}},
        {"one fraction", vendo("v2").where("createdAt", FilterOp::Greater, 200), {0.25, 1}},
        {"integers only", vendo("v3"), {4.0, 2}},
        {"an integer and a fraction", vendo("v2"), {10.25, 2}},
        {"one vendo, its non-numbers and the missing one counted", vendo("v1"), {27.5, 7}},
        {"only values that are no numbers", vendo("v4"), {0.0, 2}},
        {"both ends inclusive",
         Query(c).where("createdAt", FilterOp::GreaterOrEqual, 200).where("createdAt", FilterOp::LessOrEqual, 500),
         {32.75, 6}},
        {"both ends exclusive",
         Query(c).where("createdAt", FilterOp::Greater, 200).where("createdAt", FilterOp::Less, 500), {0.0, 2}},
        {"from a start", Query(c).where("createdAt", FilterOp::GreaterOrEqual, 800), {4.0, 4}},
        {"up to an end", Query(c).where("createdAt", FilterOp::Less, 200), {5.0 + 2.0 * double(qint64(1) << 62), 3}},
        {"a vendo and a range",
         vendo("v1").where("createdAt", FilterOp::GreaterOrEqual, 200).where("createdAt", FilterOp::LessOrEqual, 500),
         {22.5, 4}},
        {"a range on the summed field", Query(c).where("amount", FilterOp::Greater, 1).where("amount", FilterOp::Less, 100),
         {44.5, 5}},
        {"integers past 64 bits", vendo("v5"), {9223372036854775808.0, 2}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const SumAndCount got = run(store().sumAndCount(k.q, QStringLiteral("amount")));
        EXPECT_EQ(got.count, k.expected.count);
        EXPECT_EQ(got.sum, k.expected.sum);
    }
    // Another field of the same documents; a field no document has.
    EXPECT_EQ(run(store().sumAndCount(vendo("v3"), QStringLiteral("createdAt"))), (SumAndCount{1700.0, 2}));
    // A field no document has still counts both documents, with a sum of 0.
    EXPECT_EQ(run(store().sumAndCount(vendo("v3"), QStringLiteral("nothing"))), (SumAndCount{0.0, 2}));
    // A NaN makes the sum NaN, as adding doubles does.
    put(joinPath(c, "s16"), {{"vendoId", "v6"}, {"amount", std::numeric_limits<double>::quiet_NaN()}});
    put(joinPath(c, "s17"), {{"vendoId", "v6"}, {"amount", 1}});
    const SumAndCount withNan = run(store().sumAndCount(vendo("v6"), QStringLiteral("amount")));
    EXPECT_TRUE(std::isnan(withNan.sum));
    EXPECT_EQ(withNan.count, 2);
}

TEST_P(StoreConformance, ManySumsAddUpExactly) {
    const QString c = col(QStringLiteral("many"));
    double expected = 0;
    // Three batches of 400 give 1200 documents, and expected is built alongside as each amount is
    // written.
    for (int part = 0; part < 3; ++part) {
        WriteBatch b;
        for (int i = part * 400; i < (part + 1) * 400; ++i) {
            // Eighths and whole numbers: every partial sum is exact, whatever the order.
            const Value amount = i % 3 ? Value(1 + (i % 8) * 0.125) : Value(i % 50);
            expected += amount.isDouble() ? amount.toDouble() : double(amount.toInteger());
            b.set(joinPath(c, QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0'))), {{"amount", amount}, {"i", i}});
        }
        run(store().commit(b));
    }
    EXPECT_EQ(run(store().sumAndCount(Query(c), QStringLiteral("amount"))), (SumAndCount{expected, 1200}));
    double firstHalf = 0;
    // The first 600 by i, worked out the same way.
    for (int i = 0; i < 600; ++i) firstHalf += i % 3 ? 1 + (i % 8) * 0.125 : double(i % 50);
    EXPECT_EQ(run(store().sumAndCount(Query(c).where("i", FilterOp::Less, 600), QStringLiteral("amount"))),
              (SumAndCount{firstHalf, 600}));
}

TEST_P(StoreConformance, AnAggregationTakesFiltersOnly) {
    const QString c = fillSales();
    const Query base = Query(c).where("createdAt", FilterOp::GreaterOrEqual, 200);
    // Each of these is refused: an aggregation takes only a collection query with filters, plus a
    // field to sum.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"ordered", [&] { run(store().sumAndCount(Query(base).orderBy("createdAt"), "createdAt")); }},
        {"limited", [&] { run(store().sumAndCount(Query(base).limit(2), "createdAt")); }},
        {"value cursor", [&] { run(store().sumAndCount(Query(base).startAfter(200), "createdAt")); }},
        {"document cursor", [&] { run(store().sumAndCount(Query(base).startAfterDocument(fetch(joinPath(c, "t02"))), "createdAt")); }},
        {"no field", [&] { run(store().sumAndCount(base, QString())); }},
        {"a document path", [&] { run(store().sumAndCount(Query(joinPath(c, "t01")), "createdAt")); }},
    };
    for (const auto& [name, call] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorCode(call), "invalid-argument");
    }
    // t02 t03 t04 (200.0) t05 t06 t07 t10; t08's text and t09 without the field are no results.
    EXPECT_EQ(run(store().sumAndCount(base, "createdAt")), (SumAndCount{200 + 200 + 200 + 300 + 400 + 300 + 250, 7}));
}

// ---- batches ----

TEST_P(StoreConformance, BatchesOf450DeleteALargeCollection) {
    const QString c = col("bulk");
    for (int part = 0; part < 2; ++part) {
        WriteBatch b;
        // Two batches of 500 writes each, ids d0000 to d0999.
        for (int i = 0; i < 500; ++i) b.set(joinPath(c, QStringLiteral("d%1").arg(part * 500 + i, 4, 10, QLatin1Char('0'))), {{"i", part * 500 + i}});
        run(store().commit(b));
    }
    EXPECT_EQ(run(store().count(Query(c))), 1000);
    std::vector<int> rounds;
    // Deletes in pages of 450 until a page comes back empty: 450, 450, 100, then 0. The guard
    // bounds the loop at ten rounds.
    for (int guard = 0; guard < 10; ++guard) {
        const auto page = run(store().query(Query(c).limit(450)));
        rounds.push_back(static_cast<int>(page.size()));
        if (page.isEmpty()) break;
        WriteBatch del;
        for (const auto& d : page.docs) del.remove(d.path);
        run(store().commit(del));
    }
    EXPECT_EQ(rounds, (std::vector<int>{450, 450, 100, 0}));
    EXPECT_EQ(run(store().count(Query(c))), 0);
}

TEST_P(StoreConformance, ABatchWithABadWriteWritesNothing) {
    WriteBatch b;
    b.set(col("batch/a"), {{"x", 1}});
    // This path ends in odd, giving an odd number of segments, so it is a collection path and the
    // batch is refused.
    b.set(col("batch/b/odd"), {{"x", 2}});
    EXPECT_EQ(errorCode([&] { run(store().commit(b)); }), "invalid-argument");
    // The valid write in the same batch did not happen either.
    EXPECT_FALSE(fetch(col("batch/a")).exists);
}

// ---- transactions ----

struct Gate {
    // Set once the second transaction has committed; the first transaction waits on it.
    bool open = false;
    // Each value of n that the first transaction's body read, one entry per attempt.
    std::vector<qint64> seenByFirst;
    // How many times the second transaction's body ran.
    int secondRuns = 0;
};

QCoro::Task<void> incrementWhenOpen(Transaction& tx, QString path, std::shared_ptr<Gate> gate) {
    const auto snap = co_await tx.get(path);
    const qint64 n = snap.data.value("n").toInteger();
    gate->seenByFirst.push_back(n);
    // A store that locks what a transaction read (Firestore) holds the other writer back instead:
    // give up waiting after a while so the two do not wait on each other.
    for (int waited = 0; !gate->open && waited < 3000; waited += 5) co_await delay(5ms);
    // Writes what it read plus one. If the second committed in the meantime, the test expects this
    // attempt to be retried rather than commit 1.
    tx.set(path, {{"n", n + 1}});
}

QCoro::Task<void> incrementNow(Transaction& tx, QString path, std::shared_ptr<Gate> gate) {
    ++gate->secondRuns;
    const auto snap = co_await tx.get(path);
    tx.set(path, {{"n", snap.data.value("n").toInteger() + 1}});
}

// Opens the gate only after the given transaction finishes, so the first transaction's wait ends
// once the second has committed.
QCoro::Task<void> thenOpen(QCoro::Task<void> task, std::shared_ptr<Gate> gate) {
    co_await std::move(task);
    gate->open = true;
}

// Awaits the second transaction before the first, so it can finish and open the gate while the
// first, already started, is still waiting.
QCoro::Task<void> both(QCoro::Task<void> a, QCoro::Task<void> b) {
    co_await std::move(b);
    co_await std::move(a);
}

QCoro::Task<void> writeThenFail(Transaction& tx, QString path) {
    tx.set(path, {{"x", 1}});
    co_await delay(1ms);
    // Throws after a suspension, so the error comes from a body that has already written and
    // yielded.
    throw AppException("body failed");
}

QCoro::Task<void> readAfterWrite(Transaction& tx, QString path) {
    tx.set(path, {{"x", 1}});
    // Reads after a write within one transaction; the test expects invalid-argument.
    co_await tx.get(path);
}

TEST_P(StoreConformance, ConflictingTransactionRetriesAndSeesTheOtherWrite) {
    const QString p = col("tx/counter");
    put(p, {{"n", 0}});
    auto gate = std::make_shared<Gate>();
    // The first reads 0 and waits; the second increments meanwhile; the first must not write 1.
    auto first = store().runTransaction([p, gate](Transaction& tx) { return incrementWhenOpen(tx, p, gate); });
    // The second starts only once the first has read n, so the two overlap.
    ASSERT_TRUE(waitUntil([&] { return !gate->seenByFirst.empty(); }));
    auto second = thenOpen(store().runTransaction([p, gate](Transaction& tx) { return incrementNow(tx, p, gate); }), gate);
    run(both(std::move(first), std::move(second)));
    EXPECT_EQ(fetch(p).data.value("n"), Value(2));
    const int runs = static_cast<int>(gate->seenByFirst.size()) + gate->secondRuns;
    // Three runs or more in all: either the first ran again, reading 0 then 1, or, where the store
    // holds the second back, the second ran again.
    EXPECT_GE(runs, 3) << "one of the two must have run again";
    if (gate->secondRuns == 1) {
        // If the second ran once, the first must have read 0, retried, and then read the 1 the
        // second wrote.
        EXPECT_EQ(gate->seenByFirst, (std::vector<qint64>{0, 1}));
    }
}

TEST_P(StoreConformance, TransactionBodyErrorWritesNothing) {
    const QString p = col("tx/failed");
    try {
        run(store().runTransaction([p](Transaction& tx) { return writeThenFail(tx, p); }));
        FAIL() << "expected the body's error";
    } catch (const AppException& e) {
        // The body's own exception type reaches the caller, with its text prefixed by "Exception:
        // ".
        EXPECT_EQ(e.text(), "Exception: body failed");
    }
    // The set made before the throw was discarded.
    EXPECT_FALSE(fetch(p).exists);
    EXPECT_EQ(errorCode([&] { run(store().runTransaction([p](Transaction& tx) { return readAfterWrite(tx, p); })); }),
              "invalid-argument");
    EXPECT_FALSE(fetch(p).exists);
}

// ---- live streams ----

TEST_P(StoreConformance, DocumentStreamGivesNowThenEachChangeAndNothingAfterCancel) {
    const QString p = col("live/doc");
    std::vector<DocumentSnapshot> got;
    int errors = 0;
    auto sub = store().watchDocument(p).listen([&](const DocumentSnapshot& s) { got.push_back(s); },
                                               [&](const std::exception_ptr&) { ++errors; });
    // The first event is the document as it stands, here missing.
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    EXPECT_FALSE(got[0].exists);
    put(p, {{"v", 1}});
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    EXPECT_TRUE(got[1].exists);
    EXPECT_EQ(got[1].data, (ValueMap{{"v", 1}}));
    put(col("live/other"), {{"v", 1}});
    run(store().merge(p, {{"w", 2}}));
    // The write to live/other brought no event, so the third event is the merge.
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 3; }));
    EXPECT_EQ(got[2].data, (ValueMap{{"v", 1}, {"w", 2}}));
    run(store().remove(p));
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 4; }));
    EXPECT_FALSE(got[3].exists);
    // Waits a moment to make sure no extra event follows the removal.
    spin(100);
    EXPECT_EQ(got.size(), 4u);

    // Once cancel completes, later writes bring no events.
    run(sub.cancel());
    put(p, {{"v", 3}});
    spin(300);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(errors, 0);
}

TEST_P(StoreConformance, QueryStreamFollowsItsResultsOnly) {
    const QString c = col("topups");
    put(joinPath(c, "old"), {{"kind", "a"}, {"at", 1}});
    std::vector<QuerySnapshot> got;
    // Watches the two newest documents of kind a by at, in descending order.
    auto sub = store()
                   .watchQuery(Query(c).where("kind", FilterOp::Equal, "a").orderBy("at", true).limit(2))
                   .listen([&](const QuerySnapshot& s) { got.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(ids(got[0]), "old");

    put(joinPath(c, "new"), {{"kind", "a"}, {"at", 2}});
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    // new, at 2, comes before old, at 1.
    EXPECT_EQ(ids(got[1]), "new old");
    // A document the query does not select changes nothing.
    put(joinPath(c, "b"), {{"kind", "b"}, {"at", 3}});
    spin(200);
    EXPECT_EQ(got.size(), 2u);
    run(store().merge(joinPath(c, "old"), {{"status", "paid"}}));
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
    // A change to a selected document's other fields is an event too; old is second because it has
    // the lower at.
    EXPECT_EQ(got[2].docs[1].data.value("status"), Value("paid"));

    run(sub.cancel());
    put(joinPath(c, "newest"), {{"kind", "a"}, {"at", 9}});
    spin(300);
    EXPECT_EQ(got.size(), 3u);
}

// The wallet's history of one local day: the data service's live query, on each store.
TEST_P(StoreConformance, TopupsOfADayComeWholeNewestFirstWithoutTheDaysAround) {
    // Away from UTC, so the local day is not the UTC day.
    testing_support::TimeZoneScope zone("America/Los_Angeles");
    const QString uid = QStringLiteral("day-") + randomDocumentId();
    const QString topups = QStringLiteral("users/%1/billing/wallet/topups").arg(uid);
    const QDate day(2025, 3, 6);
    // Local midnights of the day and of the next day, in the zone set above.
    const qint64 start = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 next = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    WriteBatch b;
    // 30 on the day, from its first to its last millisecond; one just before and one just after it.
    for (int i = 0; i < 30; ++i) {
        // t00 to t28 are spread over the day's first 23 hours, t28 at 79,944,827 ms after midnight
        // (28 × 82,800,000 / 29). t29 is the day's last millisecond.
        const qint64 at = i == 29 ? next - 1 : start + qint64(i) * 3600 * 1000 * 23 / 29;
        b.set(joinPath(topups, QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'))),
              {{"amount", 100.0 + i}, {"status", "pending"}, {"createdAtMs", at}});
    }
    // The millisecond before the day and the first millisecond after it must both be left out.
    b.set(joinPath(topups, "before"), {{"amount", 1.0}, {"createdAtMs", start - 1}});
    b.set(joinPath(topups, "after"), {{"amount", 2.0}, {"createdAtMs", next}});
    run(store().commit(b));

    DatabaseService service(&store(), nullptr);
    std::vector<QList<WalletTopupModel>> got;
    auto sub = service.getWalletTopupsOfDayStream(uid, day).listen([&](const QList<WalletTopupModel>& l) { got.push_back(l); });
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    ASSERT_EQ(got[0].size(), 30);
    // Newest first, so t29, at the day's last millisecond, leads.
    EXPECT_EQ(got[0].first().topupId(), "t29");
    EXPECT_EQ(got[0].last().topupId(), "t00");
    for (int i = 1; i < got[0].size(); ++i) EXPECT_GT(got[0][i - 1].createdAt(), got[0][i].createdAt());

    // Live: a new top-up of the day joins, one of another day does not.
    put(joinPath(topups, "late"), {{"amount", 50.0}, {"createdAtMs", next - 2}});
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[1].size(), 31);
    // late, at next - 2, falls between t29 and t28.
    EXPECT_EQ(got[1][1].topupId(), "late");
    put(joinPath(topups, "tomorrow"), {{"amount", 50.0}, {"createdAtMs", next + 5}});
    spin(300);
    // tomorrow, 5 ms into the next day, caused no event.
    EXPECT_EQ(got.size(), 2u);
}

// Sales of one millisecond at a page boundary: the data service's transaction pages continue after
// the last document itself, on each store, in both orders, with and without a search.
TEST_P(StoreConformance, TwentySixSalesOfOneMillisecondArePaged25And1EachOnce) {
    const QString uid = QStringLiteral("tie-") + randomDocumentId();
    const QString sales = QStringLiteral("users/%1/vendo_transactions").arg(uid);
    // All 26 sales share this one createdAt, so no value cursor can tell them apart.
    const qint64 at = 1765700000123;
    WriteBatch b;
    for (int i = 0; i < 26; ++i) {
        const QString id = QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
        b.set(joinPath(sales, id), {{"vendoId", "v1"}, {"vendoName", "Lobby"}, {"voucherCode", "code-" + id},
                                    {"amount", 5.0}, {"createdAt", at}});
    }
    run(store().commit(b));
    DatabaseService service(&store(), nullptr);
    for (const bool descending : {true, false}) {
        for (const char* search : {"", " CODE "}) {
            SCOPED_TRACE(std::string(descending ? "newest first" : "oldest first") + ", search \"" + search + "\"");
            VendoTransactionsPageQuery q;
            q.descending = descending;
            q.end = QDateTime::fromMSecsSinceEpoch(at + 1000);
            q.start = QDateTime::fromMSecsSinceEpoch(at - 1000);
            q.searchText = QString::fromLatin1(search);
            q.uid = uid;
            q.vendoId = QStringLiteral("v1");
            const auto first = run(service.getVendoTransactionsPage(q));
            // The first page holds 25, so the 26th can only be reached by a cursor that continues
            // after the 25th document itself.
            ASSERT_EQ(first.items().size(), 25);
            ASSERT_TRUE(first.hasMore());
            q.cursor = first.nextCursor();
            const auto second = run(service.getVendoTransactionsPage(q));
            ASSERT_EQ(second.items().size(), 1);
            EXPECT_FALSE(second.hasMore());
            QStringList codes;
            for (const auto& t : first.items() + second.items()) codes << t.voucherCode();
            // Ties come by document in the direction of the order.
            QStringList expected;
            // Newest first runs from s25 down to s00, oldest first from s00 up to s25, each
            // exactly once across both pages.
            for (int i = 0; i < 26; ++i) expected << QStringLiteral("code-s%1").arg(descending ? 25 - i : i, 2, 10, QLatin1Char('0'));
            EXPECT_EQ(codes, expected);
        }
    }
}

// One instantiation per store factory, named after it.
INSTANTIATE_TEST_SUITE_P(Stores, StoreConformance, ::testing::ValuesIn(store_testing::storeFactories()),
                         [](const ::testing::TestParamInfo<StoreFactory>& info) { return info.param.name; });

}  // namespace
