// The state object's sales figures on a signed-in program: the vendos' totals of a range, and
// that the figure reads (totals, daily series, breakdown, dashboard) ask the store for sums and
// counts instead of reading the sales themselves.
#include "platform/document_store.h"
#include "providers/app_provider.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pennawick {
namespace {

using testing_support::AppFixture;
using testing_support::run;

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

class SalesFigures : public ::testing::Test {
protected:
    AppFixture env;

    // Counts the sale reads that fetch documents (every such query has a limit) and the others.
    void countSaleReads() {
        env.store().failWhen = [this](const QString& path, bool limited) {
            if (path.endsWith(QStringLiteral("/vendo_transactions"))) ++(limited ? documentReads : aggregations);
            return false;
        };
    }
    int documentReads = 0;
    int aggregations = 0;
};

TEST_F(SalesFigures, TheVendosTotalsAreEachListedVendosSalesInTheRangeReadFresh) {
    const VendoModel lobby = env.seedVendo("Lobby", "LOBBY");
    const VendoModel canteen = env.seedVendo("Canteen", "CANTE");
    const VendoModel idle = env.seedVendo("Idle", "IDLEE");
    env.seedSale(lobby.vendoId(), 10, local(2025, 3, 5, 9));
    env.seedSale(lobby.vendoId(), 2.5, local(2025, 3, 5, 23, 59, 59, 999));
    env.seedSale(lobby.vendoId(), 100, local(2025, 3, 6));  // after the range
    env.seedSale(canteen.vendoId(), 1, local(2025, 3, 5));
    env.seedSale(QStringLiteral("gone"), 50, local(2025, 3, 5, 12));  // a vendo no longer listed
    env.reload();

    AppProvider& p = env.provider();
    const QDateTime start = local(2025, 3, 5), end = local(2025, 3, 5, 23, 59, 59, 999);
    const QHash<QString, double> expected{{lobby.vendoId(), 12.5}, {canteen.vendoId(), 1}, {idle.vendoId(), 0}};
    EXPECT_EQ(run(p.loadVendoSalesTotals(end, start)), expected);

    // A sale that arrives meanwhile shows at once: the 20-second figures cache is bypassed.
    env.seedSale(canteen.vendoId(), 4, local(2025, 3, 5, 8));
    EXPECT_EQ(run(p.loadVendoSalesTotals(end, start)).value(canteen.vendoId()), 5.0);

    env.store().failWhen = [](const QString& path, bool) { return path.endsWith(QStringLiteral("/vendo_transactions")); };
    EXPECT_THROW(run(p.loadVendoSalesTotals(end, start)), StoreError);
    env.store().failWhen = nullptr;

    env.signOut();
    countSaleReads();
    EXPECT_TRUE(run(p.loadVendoSalesTotals(end, start)).isEmpty());
    EXPECT_EQ(documentReads + aggregations, 0);
}

TEST_F(SalesFigures, FigureReadsAreAggregationsOneAPieceAndReadNoSale) {
    std::vector<VendoModel> vendos;
    for (int i = 0; i < 3; ++i) vendos.push_back(env.seedVendo(QStringLiteral("Vendo %1").arg(i), QStringLiteral("KEY0%1").arg(i)));
    for (int i = 0; i < 90; ++i) env.seedSale(vendos[i % 3].vendoId(), 5, local(2025, 3, 5, 0, i % 60, i / 60));
    env.reload();
    AppProvider& p = env.provider();
    countSaleReads();

    struct Case {
        const char* name;
        std::function<void()> read;
        int aggregations;
    };
    const QDateTime start = local(2025, 3, 1), end = local(2025, 3, 7, 23, 59, 59, 999);
    const std::vector<Case> cases = {
        {"a total", [&] { EXPECT_EQ(run(p.getVendoSalesAggregate(end, true, start)), SalesAggregateModel(450, 90)); }, 1},
        {"a vendo's total", [&] { EXPECT_EQ(run(p.getVendoSalesAggregate(end, true, start, vendos[1].vendoId())).count(), 30); }, 1},
        {"a week of daily totals", [&] { EXPECT_EQ(run(p.getVendoDailySalesAggregate(end, true, start)).value(QDate(2025, 3, 5)), 450); }, 7},
        {"the breakdown", [&] { EXPECT_EQ(run(p.getVendoSalesBreakdown(end, start)).size(), 3); }, 3},
        {"the vendos' totals", [&] { EXPECT_EQ(run(p.loadVendoSalesTotals(end, start)).size(), 3); }, 3},
        // Range, day and month, seven days, three vendos.
        {"the dashboard", [&] { EXPECT_EQ(run(p.getDashboardSalesSummary({start, end}, start, start)).monthAggregate().count(), 90); }, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        documentReads = aggregations = 0;
        c.read();
        EXPECT_EQ(documentReads, 0);
        EXPECT_EQ(aggregations, c.aggregations);
    }
}

}  // namespace
}  // namespace pennawick
