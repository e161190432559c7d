/*
 * Checks VendoTransactionModel::fromMap against whole expected models. Empty fields default to
 * empty text, a zero amount and the clock's time. An integer amount reads as a double, and the
 * source field is ignored whatever its type. A text amount or a boolean createdAt fails with a
 * TypeError naming the key. DataPage<T>::empty() must have no items, no further page and no
 * cursor.
 */
#include "models/vendo_transaction_model.h"

#include "models/data_page_model.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;

TEST(VendoTransactionModel, Reads) {
    const ManualClock clock(1714557600000);
    const struct {
        const char* what;
        ValueMap stored;
        VendoTransactionModel read;
    } cases[] = {
        {"empty", {}, {"", "", "", 0.0, clock.now()}},
        {"integer amount",
         {{"vendoId", "v1"}, {"vendoName", "Lobby"}, {"voucherCode", "HS7K2M"}, {"amount", 20},
          {"createdAt", 1700000000000}, {"source", "api"}},
         {"v1", "Lobby", "HS7K2M", 20.0, QDateTime::fromMSecsSinceEpoch(1700000000000)}},
        {"source of any kind", {{"amount", 5.5}, {"source", 3}}, {"", "", "", 5.5, clock.now()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing whole models means any field read wrongly, or left unread, shows up as
        // inequality.
        EXPECT_EQ(VendoTransactionModel::fromMap(c.stored, clock), c.read);
    }
    models_test::expectTypeErrorNaming("amount", [&] { VendoTransactionModel::fromMap({{"amount", "20"}}, clock); });
    models_test::expectTypeErrorNaming("createdAt",
                                       [&] { VendoTransactionModel::fromMap({{"createdAt", true}}, clock); });
}

TEST(DataPage, EmptyPage) {
    const auto page = DataPage<VendoTransactionModel>::empty();
    EXPECT_TRUE(page.items().isEmpty());
    EXPECT_FALSE(page.hasMore());
    EXPECT_FALSE(page.nextCursor().has_value());
}
