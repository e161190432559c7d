// The JSON codec of the function bodies: what a text reads as, and texts it refuses.
#include "platform/json_codec.h"

#include "core/errors.h"

#include <gtest/gtest.h>

using namespace pennawick;

namespace {
QString failureOf(const QByteArray& text) {
    try {
        json::decode(text);
    } catch (const FormatException& e) {
        return e.message();
    }
    return QString();
}
QByteArray nested(int depth, const QByteArray& inner = QByteArray()) {
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}
}  // namespace

TEST(JsonCodec, ReadsValuesAsTheyWereWritten) {
    const struct {
        QByteArray text;
        Value value;
    } cases[] = {
        {R"({"b":1,"a":2.0,"c":[true,null,"x"]})",
         ValueMap{{"b", 1}, {"a", 2.0}, {"c", ValueList{Value(true), Value(), Value("x")}}}},
        {R"({"k":1,"j":2,"k":3})", ValueMap{{"k", 3}, {"j", 2}}},  // a repeated key keeps its place, the last wins
        {"18446744073709551615", Value(18446744073709551615.0)},
        {"-9223372036854775808", Value(std::numeric_limits<qint64>::min())},
        {R"("\u00e9\ud83d\ude00")", Value(QStringLiteral("é😀"))},
        {" 7 ", Value(7)},
    };
    for (const auto& c : cases) {
        const Value v = json::decode(c.text);
        EXPECT_EQ(v.textForm(), c.value.textForm()) << c.text.toStdString();
        EXPECT_EQ(v.type(), c.value.type()) << c.text.toStdString();
    }
    // Key order and number kinds survive a round trip.
    const QByteArray text = R"({"z":{"y":[1,1.5,100.0]},"a":"t"})";
    EXPECT_EQ(json::encode(json::decode(text)), text);
}

TEST(JsonCodec, RefusesTextsThatAreNotJsonOrNestTooDeep) {
    const QString tooDeep = QStringLiteral("JSON nested deeper than 64 levels");
    EXPECT_EQ(failureOf(nested(65)), QString());
    EXPECT_EQ(failureOf(nested(64, "1")), QString());
    EXPECT_EQ(failureOf(nested(65, "1")), tooDeep);
    EXPECT_EQ(failureOf(nested(66)), tooDeep);
    EXPECT_EQ(failureOf(QByteArray(30, '{').replace("{", R"({"a":)") + "1" + QByteArray(30, '}')), QString());
    EXPECT_EQ(failureOf(QByteArray(70, '{').replace("{", R"({"a":)") + "1" + QByteArray(70, '}')), tooDeep);
    // Two million levels, unclosed: refused at the first level past the limit.
    EXPECT_EQ(failureOf(QByteArray(2000000, '[')), tooDeep);
    for (const QByteArray& bad : {QByteArray(), QByteArray("{"), QByteArray("[1,]"), QByteArray("\"\xff\""),
                                  QByteArray("1 2"), QByteArray("{\"a\" 1}"), QByteArray("nul")}) {
        const QString failure = failureOf(bad);
        EXPECT_FALSE(failure.isEmpty()) << bad.toStdString();
        EXPECT_FALSE(failure.startsWith(QLatin1Char('['))) << failure.toStdString();
    }
    // The decoder quotes the token it stopped at: a long one is cut.
    for (const QByteArray& longToken : {"\"" + QByteArray(100000, 'a'), QByteArray(100000, '1')}) {
        const QString failure = failureOf(longToken);
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_LE(failure.size(), 201) << failure.left(80).toStdString();
    }
}
