/*
 * Checks the embedded store's binary codec on its own: order keys, whose raw bytes must sort
 * exactly as Value::compare orders the values, and the document encoding, which must come back
 * unchanged. One sample list, covering null, booleans, numbers, timestamps, texts, lists and maps,
 * drives both key tests, pair by pair and value by value. The decoder is then fed truncated input,
 * randomly changed bytes and very deep nesting, and any failure it reports must be a StoreError.
 * Values the codec has no stored form for are checked to be refused when encoding.
 */
#include "platform/embedded_store_codec.h"

#include "platform/document_store.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace pennawick;

namespace {

// Reduces a three-way ordering to -1, 0 or 1 so it can be compared with the byte comparison.
int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }
// Orders byte arrays as unsigned bytes over their common prefix, then puts the shorter first: "ab"
// comes before "abc", and a key with byte 0x80 comes after one with 0x7f.
int sign(const QByteArray& a, const QByteArray& b) {
    const int c = std::memcmp(a.constData(), b.constData(), static_cast<size_t>(std::min(a.size(), b.size())));
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Includes near ties on purpose. -0.0, 0 and 0.0 sit together, as do integers around 2^53, where a
// double can no longer hold every integer (2^53 + 1 has none). Texts differ only by a trailing
// NUL, and lists and maps differ in length, in element kind or in key order.
std::vector<Value> orderSamples() {
    const double inf = std::numeric_limits<double>::infinity();
    const qint64 two53 = qint64(1) << 53;
    return {
        nullptr, false, true,
        std::numeric_limits<double>::quiet_NaN(), -inf, std::numeric_limits<qint64>::min(), -9.3e18,
        -(two53 + 1), -1.5, -1, -0.0, 0, 0.0, 1e-300, 1, 1.0, 1.0000000000000002,
        two53, two53 + 1, static_cast<double>(two53), two53 + 2, static_cast<double>(two53 + 2),
        std::numeric_limits<qint64>::max(), 9223372036854775808.0, 9.3e18, inf,
        Timestamp{-1, 999999999}, Timestamp{0, 0}, Timestamp{0, 1}, Timestamp{1, 0},
        "", QString(QChar(0)), "a", QString("a") + QChar(0), "a\x01", "ab", "b", "\u00e9", "\U0001D11E",
        ValueList{}, ValueList{nullptr}, ValueList{1}, ValueList{1, 0}, ValueList{1.0, "x"}, ValueList{2},
        ValueList{ValueList{}}, ValueList{"a"}, ValueList{QString("a") + QChar(0)},
        ValueMap{}, ValueMap{{"", 1}}, ValueMap{{QString(QChar(0)), 1}}, ValueMap{{"a", 1}},
        ValueMap{{"b", 0}, {"a", 1}}, ValueMap{{"a", 1.0}, {"b", 0}}, ValueMap{{"a", 2}}, ValueMap{{"b", 0}},
        ValueMap{{"a", ValueList{}}},
    };
}

}  // namespace

TEST(StoreCodec, OrderKeysSortAsTheStoreComparesValues) {
    const auto samples = orderSamples();
    // Checks every ordered pair, each value with itself included. Where compare calls two values
    // equal, their keys must be equal byte for byte, not just adjacent.
    for (const auto& x : samples) {
        for (const auto& y : samples) {
            const int want = sign(Value::compare(x, y));
            const int got = sign(store_codec::orderKey(x), store_codec::orderKey(y));
            ASSERT_EQ(got, want) << x.typeName().toStdString() << " " << x.textForm().toStdString() << " vs "
                                 << y.typeName().toStdString() << " " << y.textForm().toStdString();
        }
    }
}

TEST(StoreCodec, KeysOfAKindStayWithinItsBounds) {
    for (const auto& v : orderSamples()) {
        const QByteArray k = store_codec::orderKey(v);
        // A key must lie in the half-open range from its kind's start key up to, but not
        // including, its kind's end key.
        EXPECT_GE(sign(k, store_codec::kindStartKey(v)), 0) << v.textForm().toStdString();
        EXPECT_LT(sign(k, store_codec::kindEndKey(v)), 0) << v.textForm().toStdString();
    }
}

TEST(StoreCodec, DocumentsComeBackExactlyWithKeyOrder) {
    // Keys are written out of alphabetical order on purpose, both at the top and inside m, to show
    // the decoder keeps the order they were written in.
    const ValueMap doc = {
        {"z", 1}, {"a", 1.0}, {"n", nullptr}, {"t", Timestamp{-5, 7}},
        {"m", ValueMap{{"y", ValueList{true, "s", ValueMap{{"q", -0.0}}}}, {"b", std::numeric_limits<qint64>::min()}}},
        {"s", QString("x") + QChar(0) + "y"},
    };
    const QByteArray bytes = store_codec::encodeDocument(doc);
    const ValueMap back = store_codec::decodeDocument(bytes.constData(), bytes.size());
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.keys(), doc.keys());
    EXPECT_EQ(back.value("m").toMap().keys(), (QStringList{"y", "b"}));
    // The integer/double split must survive: 1.0 comes back a double, and the -0.0 deep inside
    // keeps its sign bit, which equality alone would not catch.
    EXPECT_TRUE(back.value("a").isDouble());
    EXPECT_TRUE(std::signbit(back.value("m").toMap().value("y").toList()[2].toMap().value("q").toDouble()));

    // Through the text cache, twice (filled, then hit), and with other texts in between.
    store_codec::TextCache cache;
    // The second round decodes the same bytes after 2000 other documents have passed through the
    // cache, so a cached text that was replaced or evicted must not leak into the result.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(store_codec::decodeDocument(bytes.constData(), bytes.size(), &cache), doc);
        for (int i = 0; i < 2000; ++i) {
            const QByteArray other = store_codec::encodeDocument({{QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i % 7)}});
            ASSERT_EQ(store_codec::decodeDocument(other.constData(), other.size(), &cache),
                      (ValueMap{{QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i % 7)}}));
        }
    }
}

TEST(StoreCodec, DamagedBytesAreADataLossErrorNeverACrash) {
    const ValueMap doc = {{"a", ValueList{1, "two", ValueMap{{"k", Timestamp{1, 2}}}}}, {"b", 2.5}};
    const QByteArray bytes = store_codec::encodeDocument(doc);
    // Every strict prefix, from no bytes to all but the last, must fail with data-loss rather than
    // decode.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        try {
            store_codec::decodeDocument(bytes.constData(), n);
            ADD_FAILURE() << "a cut at " << n << " decoded";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), "data-loss");
        }
    }
    auto* rng = QRandomGenerator::global();
    // Each round replaces one to three random bytes. Decoding may succeed with some document, but
    // any failure must be a data-loss StoreError; any other exception fails the test.
    for (int round = 0; round < 3000; ++round) {
        QByteArray b = bytes;
        for (int flips = 1 + rng->bounded(3); flips > 0; --flips) b[rng->bounded(b.size())] = char(rng->bounded(256));
        try {
            store_codec::decodeDocument(b.constData(), b.size());
        } catch (const StoreError& e) {
            ASSERT_EQ(e.code(), "data-loss");
        }
    }
    // Nesting deeper than any document the program writes.
    QByteArray deep("\x01\x01\x01" "a", 4);
    for (int i = 0; i < 200; ++i) deep += QByteArray("\x08\x01", 2);
    deep += QByteArray(1, '\0');
    // 200 nested levels, closed by one zero byte, must end in a StoreError.
    EXPECT_THROW(store_codec::decodeDocument(deep.constData(), deep.size()), StoreError);
}

TEST(StoreCodec, MarkersAndBadTimestampsAreRefused) {
    // A server-timestamp marker has no stored form, so both encoding and keying refuse it.
    EXPECT_THROW(store_codec::encodeDocument({{"at", Value::serverTimestamp()}}), StoreError);
    EXPECT_THROW(store_codec::orderKey(Value::serverTimestamp()), StoreError);
    // Nanoseconds run up to 999999999, the largest value in the samples; one billion is refused.
    EXPECT_THROW(store_codec::encodeDocument({{"t", Timestamp{0, 1'000'000'000}}}), StoreError);
}
