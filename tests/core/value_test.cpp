#include "core/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pennawick;

TEST(Value, IntegersAndDoublesStayApart) {
    EXPECT_TRUE(Value(8728).isInteger());
    EXPECT_TRUE(Value(8728.0).isDouble());
    EXPECT_FALSE(Value(8728) == Value(8728.0));
    EXPECT_EQ(Value::compare(Value(8728), Value(8728.0)), std::strong_ordering::equal);
    EXPECT_TRUE(Value(true).isBool());
    EXPECT_TRUE(Value("text").isString()) << "a C string must not turn into a flag";
    EXPECT_TRUE(Value(std::int64_t{5}).isInteger());
    EXPECT_TRUE(Value::serverTimestamp().isServerTimestamp());
}

TEST(Value, TextForms) {
    const std::pair<Value, QString> cases[] = {
        {Value(), "null"},
        {Value(true), "true"},
        {Value(5), "5"},
        {Value(-12), "-12"},
        {Value(5.0), "5.0"},
        {Value(20.5), "20.5"},
        {Value(0.1), "0.1"},
        {Value(1e21), "1e+21"},
        {Value(123456789012345680000.0), "123456789012345680000.0"},
        {Value(1.5e-7), "1.5e-7"},
        {Value(0.000001), "0.000001"},
        {Value(-0.0), "-0.0"},
        {Value(std::nan("")), "NaN"},
        {Value(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {Value("abc"), "abc"},
        {Value(ValueList{1, "a"}), "[1, a]"},
        {Value(ValueMap{{"a", 1}, {"b", ValueMap{{"c", 2.5}}}}), "{a: 1, b: {c: 2.5}}"},
        {Value(Timestamp{12, 5}), "Timestamp(seconds=12, nanoseconds=5)"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(v.textForm(), text);
}

TEST(Value, StoreOrderingAcrossTypes) {
    const std::vector<Value> ascending = {
        Value(), Value(false), Value(true), Value(std::nan("")), Value(-5), Value(1.5), Value(2),
        Value(Timestamp{1, 0}), Value("A"), Value("a"), Value("é"), Value(ValueList{1}), Value(ValueMap{{"a", 1}}),
    };
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_EQ(Value::compare(ascending[i], ascending[i + 1]), std::strong_ordering::less) << i;
        EXPECT_EQ(Value::compare(ascending[i + 1], ascending[i]), std::strong_ordering::greater) << i;
    }
    // Exact for integers beyond double precision.
    EXPECT_EQ(Value::compare(Value(qint64(9007199254740993)), Value(9007199254740992.0)), std::strong_ordering::greater);
}

TEST(ValueMap, KeepsInsertionOrderAndReplacesInPlace) {
    ValueMap m{{"b", 1}, {"a", 2}};
    m.insert("c", 3);
    m.insert("b", 9);
    EXPECT_EQ(m.keys(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(m.value("b"), Value(9));
    EXPECT_TRUE(m.value("missing").isNull());
    EXPECT_TRUE(m.remove("a"));
    EXPECT_FALSE(m.remove("a"));
    EXPECT_EQ(m, (ValueMap{{"c", 3}, {"b", 9}})) << "equality ignores order";
    EXPECT_FALSE(m == (ValueMap{{"c", 3}, {"b", 9.0}}));
}

TEST(Timestamp, MillisecondsFloorTowardMinusInfinity) {
    EXPECT_EQ(Timestamp::fromMsecs(1500), (Timestamp{1, 500000000}));
    EXPECT_EQ(Timestamp::fromMsecs(-1), (Timestamp{-1, 999000000}));
    EXPECT_EQ(Timestamp::fromMsecs(-1).toMsecs(), -1);
    EXPECT_EQ((Timestamp{0, 999999}).toMsecs(), 0);
}
