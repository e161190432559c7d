#include "services/mikrotik_service.h"
#include "support/test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pennawick;
using namespace std::chrono;

TEST(NormalizeEndpoint, AddressForms) {
    struct Case {
        const char* address;
        int defaultPort;
        MikrotikEndpoint expected;
    };
    const Case cases[] = {
        {"192.168.88.1", 8728, {"192.168.88.1", 8728, false}},
        {"  192.168.88.1  ", 8728, {"192.168.88.1", 8728, false}},
        {"192.168.88.1:8729", 8728, {"192.168.88.1", 8729, true}},
        {"api-ssl://192.168.88.1", 8728, {"192.168.88.1", 8728, true}},
        {"SSL://router.lan", 8728, {"router.lan", 8728, true}},
        {"https://router.lan:443", 8728, {"router.lan", 443, true}},
        {"routeros://10.0.0.1:8080", 8728, {"10.0.0.1", 8080, false}},
        {"", 8728, {"", 8728, false}},
        {"   ", 8729, {"", 8729, true}},
        {"router.lan", 8729, {"router.lan", 8729, true}},
        {"[fe80::1]:8728", 8728, {"fe80::1", 8728, false}},
        // Not a parsable address: the text itself is the host.
        {"10.0.0.1:port", 8728, {"10.0.0.1:port", 8728, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MikrotikService::normalizeEndpoint(c.address, c.defaultPort), c.expected) << c.address;
    }
}

TEST(GenerateCode, PrefixThenAlphabetCharacters) {
    const QRegularExpression alphabet("^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]+$");
    for (int i = 0; i < 200; ++i) {
        const QString plain = MikrotikService::generateCode(5, "");
        ASSERT_EQ(plain.size(), 5);
        ASSERT_TRUE(alphabet.match(plain).hasMatch()) << plain.toStdString();
        const QString prefixed = MikrotikService::generateCode(6, "PW");
        ASSERT_EQ(prefixed.size(), 8);
        ASSERT_TRUE(prefixed.startsWith("PW"));
        ASSERT_TRUE(alphabet.match(prefixed.mid(2)).hasMatch());
    }
    EXPECT_EQ(MikrotikService::generateCode(0, "ab"), "ab");
}

TEST(GenerateCode, EveryCharacterCanAppear) {
    QSet<QChar> seen;
    for (int i = 0; i < 400; ++i)
        for (QChar c : MikrotikService::generateCode(8, "")) seen.insert(c);
    EXPECT_EQ(seen.size(), 32);
}

TEST(FormatTimeout, MinutesOnlyForWholeMinutes) {
    const std::pair<microseconds, const char*> cases[] = {
        {seconds(180), "3 minutes"}, {seconds(60), "1 minutes"}, {seconds(90), "90s"},
        {seconds(5), "5s"},          {milliseconds(59900), "59s"}, {milliseconds(60500), "1 minutes"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(MikrotikService::_formatTimeout(d), text) << d.count();
}
