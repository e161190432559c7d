// A stored document whose field has the wrong type fails its read with a message naming the field;
// the failure is never cached, so once the document is repaired the next read succeeds.
#include "database_test_support.h"

using namespace database_testing;
using testing_support::run;

namespace {

const QString kUid = QStringLiteral("u1");

QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

ValueMap with(ValueMap m, const QString& key, Value v) {
    m.insert(key, std::move(v));
    return m;
}

class BadDocuments : public DatabaseFixture {};

TEST_F(BadDocuments, FailTheReadClearlyAndAreNeverCached) {
    const VendoModel vendo(QStringLiteral("v1"), QStringLiteral("Shop"), QStringLiteral("K0001"), QString(), at(0),
                           at(0));
    const ValueMap goodButton =
        VoucherButtonModel(QString(), std::chrono::hours(1), std::chrono::hours(1), 5.0, QStringLiteral("default"), 1)
            .toMap();
    const ValueMap goodSale = sale(QStringLiteral("v1"), 5, kStartMs - 10);
    const ValueMap goodCoinOut =
        VendoCoinsOutModel(QStringLiteral("v1"), QStringLiteral("Shop"), 5, 1, std::nullopt, at(1), at(1)).toMap();
    const ValueMap goodScript =
        VoucherTypeScriptModel(QString(), 5, QStringLiteral("1h"), QStringLiteral("v1"), QStringLiteral("Shop"),
                               QStringLiteral("K0001"), QString(), at(1))
            .toMap();
    const ValueMap goodConnection{{QStringLiteral("name"), QStringLiteral("Shop")}};

    struct Case {
        const char* name;
        QString path;
        ValueMap bad;
        ValueMap good;
        QString field;
        std::function<void()> read;
    };
    const std::vector<Case> cases = {
        {"connection port as text", QStringLiteral("users/u1/mikrotik_connections/c1"),
         with(goodConnection, QStringLiteral("settings"),
              ValueMap{{QStringLiteral("mikrotikPort"), QStringLiteral("8728")}}),
         goodConnection, QStringLiteral("mikrotikPort"), [&] { run(service.getMikrotikConnections(kUid)); }},
        {"connection code length as a double", QStringLiteral("users/u1/mikrotik_connections/c1"),
         with(goodConnection, QStringLiteral("settings"), ValueMap{{QStringLiteral("codeLength"), 5.0}}),
         goodConnection, QStringLiteral("codeLength"), [&] { run(service.getMikrotikConnections(kUid)); }},
        {"button validity null", QStringLiteral("users/u1/mikrotik_connections/c1/voucher_buttons/b1"),
         with(goodButton, QStringLiteral("validitySeconds"), Value()), goodButton, QStringLiteral("validitySeconds"),
         [&] { run(service.getVoucherButtonsList(kUid, QStringLiteral("c1"))); }},
        {"button order as text", QStringLiteral("users/u1/mikrotik_connections/c1/voucher_buttons/b1"),
         with(goodButton, QStringLiteral("order"), QStringLiteral("1")), goodButton, QStringLiteral("order"),
         [&] { run(service.getVoucherButtonsList(kUid, QStringLiteral("c1"))); }},
        {"dark mode as text", QStringLiteral("users/u1"),
         ValueMap{{QStringLiteral("app_preferences"), ValueMap{{QStringLiteral("darkMode"), QStringLiteral("yes")}}}},
         ValueMap{{QStringLiteral("app_preferences"), ValueMap()}}, QStringLiteral("darkMode"),
         [&] { run(service.getAppPreferences(kUid)); }},
        {"sale amount as a list in a page", QStringLiteral("users/u1/vendo_transactions/t1"),
         with(goodSale, QStringLiteral("amount"), ValueList{}), goodSale, QStringLiteral("amount"),
         [&] {
             run(service.getVendoTransactionsPage(
                 {.end = at(kStartMs), .start = at(0), .uid = kUid, .vendoId = QStringLiteral("v1")}));
         }},
        {"coin-out amount as text", QStringLiteral("users/u1/vendo_coins_outs/c1"),
         with(goodCoinOut, QStringLiteral("amount"), QStringLiteral("5")), goodCoinOut, QStringLiteral("amount"),
         [&] { run(service.getVendoCoinsOutRecords(std::nullopt, kUid, QStringLiteral("v1"))); }},
        {"previous coin-out time as text", QStringLiteral("users/u1/vendo_coins_outs/c1"),
         with(goodCoinOut, QStringLiteral("toAt"), QStringLiteral("now")), goodCoinOut, QStringLiteral("toAt"),
         [&] { run(service.executeVendoCoinsOut(kUid, vendo)); }},
        {"script amount as text", QStringLiteral("users/u1/voucher_type_scripts/s1"),
         with(goodScript, QStringLiteral("amount"), QStringLiteral("5")), goodScript, QStringLiteral("amount"),
         [&] { run(service.getVoucherTypeScripts(kUid)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(301'000);  // past every lifetime: what the previous case cached is stale
        put(c.path, c.bad);
        for (int attempt = 0; attempt < 2; ++attempt) {
            store.resetCounts();
            const QString text = thrownText(c.read);
            EXPECT_TRUE(text.contains(QStringLiteral("\"%1\"").arg(c.field))) << text.toStdString();
            EXPECT_GT(store.queries + store.gets, 0);  // the failure was not served from the cache
        }
        put(c.path, c.good);
        EXPECT_EQ(thrownText(c.read), QString());
        run(raw().remove(c.path));
    }
}

TEST_F(BadDocuments, AFailedMigrationWritesNothing) {
    put(QStringLiteral("users/u1"),
        ValueMap{{QStringLiteral("settings"), ValueMap{{QStringLiteral("darkMode"), QStringLiteral("yes")}}}});
    const QString text = thrownText([&] { run(service.migrateLegacySingleConnectionIfNeeded(kUid)); });
    EXPECT_TRUE(text.contains(QStringLiteral("\"darkMode\""))) << text.toStdString();
    EXPECT_FALSE(doc(QStringLiteral("users/u1")).data.contains(QStringLiteral("app_preferences")));
    EXPECT_TRUE(all(QStringLiteral("users/u1/mikrotik_connections")).isEmpty());
}

// The reads that the callers show as "nothing" log the failure instead of passing it on.
TEST_F(BadDocuments, ReadsThatGiveNothingOnFailureLogIt) {
    put(QStringLiteral("users/u1/vendo_transactions/t1"),
        with(sale(QStringLiteral("v1"), 5, kStartMs - 10), QStringLiteral("amount"), QStringLiteral("5")));
    LogCapture log;
    EXPECT_TRUE(run(service.getAllVendoTransactions(kUid, at(kStartMs), at(0))).isEmpty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Error fetching all vendo transactions: ")));
    EXPECT_TRUE(log.lines().front().contains(QStringLiteral("\"amount\"")));
}

}  // namespace
