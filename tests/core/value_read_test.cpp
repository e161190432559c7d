#include "core/value_read.h"

#include "core/clock.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pennawick;

namespace {
const ValueMap doc{
    {"text", "abc"},        {"int", 8728},    {"double", 8728.0},  {"fraction", 3.9},
    {"negFraction", -3.9},  {"flag", true},   {"flagText", "true"}, {"null", Value()},
    {"numberText", "20"},   {"huge", 1e300},  {"nan", std::nan("")},
};

template<typename F>
QString failure(F f) {
    try {
        f();
    } catch (const TypeError& e) {
        return e.text();
    }
    return QString();
}
}  // namespace

TEST(ReadStrict, TypesMustMatch) {
    EXPECT_EQ(read::strictText(doc, "text"), "abc");
    EXPECT_EQ(read::strictText(doc, "missing", "dflt"), "dflt");
    EXPECT_EQ(read::strictText(doc, "null", "dflt"), "dflt");
    EXPECT_EQ(read::strictInt(doc, "int"), 8728);
    EXPECT_EQ(read::strictInt(doc, "missing", 8728), 8728);
    EXPECT_TRUE(read::strictBool(doc, "flag"));

    const QString err = failure([] { read::strictInt(doc, "double"); });
    EXPECT_TRUE(err.contains("\"double\"")) << err.toStdString();
    EXPECT_TRUE(err.contains("8728.0")) << err.toStdString();
    EXPECT_FALSE(failure([] { read::strictText(doc, "int"); }).isEmpty());
    EXPECT_FALSE(failure([] { read::strictBool(doc, "flagText"); }).isEmpty());

    EXPECT_EQ(read::strictIntRequired(doc, "int"), 8728);
    for (const char* bad : {"null", "missing", "double"}) {
        const QString e = failure([&] { read::strictIntRequired(doc, bad); });
        EXPECT_TRUE(e.contains(QStringLiteral("\"%1\"").arg(bad))) << bad << ": " << e.toStdString();
    }
}

TEST(ReadLenient, AnyValueGivesItsText) {
    EXPECT_EQ(read::text(doc, "int"), "8728");
    EXPECT_EQ(read::text(doc, "double"), "8728.0");
    EXPECT_EQ(read::text(doc, "flag"), "true");
    EXPECT_EQ(read::text(doc, "null", "d"), "d");
    EXPECT_EQ(read::text(doc, "missing"), "");
}

TEST(ReadNumber, AnyNumberTruncatedToInteger) {
    EXPECT_DOUBLE_EQ(read::numberAsDouble(doc, "int"), 8728.0);
    EXPECT_DOUBLE_EQ(read::numberAsDouble(doc, "missing"), 0.0);
    EXPECT_EQ(read::numberAsInt(doc, "fraction"), 3);
    EXPECT_EQ(read::numberAsInt(doc, "negFraction"), -3);
    EXPECT_EQ(read::numberAsInt(doc, "missing", 50), 50);
    EXPECT_FALSE(failure([] { read::numberAsDouble(doc, "numberText"); }).isEmpty());
    EXPECT_FALSE(failure([] { read::numberAsInt(doc, "huge"); }).isEmpty());
    EXPECT_FALSE(failure([] { read::numberAsInt(doc, "nan"); }).isEmpty());
}

TEST(ReadTime, MillisecondsWithinRange) {
    ManualClock clock(1700000000000);
    const ValueMap m{
        {"ms", 1700000000123},
        {"fraction", 1700000000123.9},
        {"negFraction", -1.9},
        {"edge", 8640000000000000},
        {"beyond", 8640000000000001},
        {"beyondD", 8.7e15},
        {"inf", std::numeric_limits<double>::infinity()},
        {"text", "2024-01-01"},
    };
    EXPECT_EQ(read::time(m, "ms", clock).toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(read::time(m, "fraction", clock).toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(read::time(m, "negFraction", clock).toMSecsSinceEpoch(), -1) << "toward zero, not down";
    EXPECT_EQ(read::time(m, "missing", clock).toMSecsSinceEpoch(), 1700000000000);
    EXPECT_EQ(read::time(m, "edge", clock).toMSecsSinceEpoch(), 8640000000000000);
    for (const char* bad : {"beyond", "beyondD", "inf", "text"})
        EXPECT_FALSE(failure([&] { read::time(m, bad, clock); }).isEmpty()) << bad;
    EXPECT_FALSE(read::optionalTime(m, "missing").has_value());
    EXPECT_EQ(read::optionalTime(m, "ms")->toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(read::time(m, "ms", clock).timeSpec(), Qt::LocalTime);
}
