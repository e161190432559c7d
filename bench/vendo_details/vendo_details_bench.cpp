// Time until a vendo's details page shows its figures (its controller's forced first-page load: the
// first page of sales, the range's total and count, and the daily totals, side by side), for the
// page's own range (today) and for this month, with 100,000 sales in the month over 20 vendos,
// beside the same page with 10 sales; runs interleaved, and times the reads apart.
#include "common/page_bench.h"
#include "providers/app_provider.h"
#include "screens/vendos/vendo_details_controller.h"

#include <QApplication>

#include <cstdio>

using namespace pennawick;
using testing_support::run;

namespace {

struct Times {
    double today = 0, month = 0, pageRead = 0, totalRead = 0, dailyRead = 0;
    qint64 monthCount = 0;
};

Times measure(testing_support::AppFixture& env, const VendoModel& vendo) {
    Times t;
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    {
        VendoDetailsController controller;
        controller.setProvider(&env.provider());
        controller.setVendo(vendo);
        t.today = page_bench::timeUntilShown([&] { controller.reload(true); }, [&] { return controller.loading(); });
        controller.selectRange(first, today);
        while (controller.loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        t.month = page_bench::timeUntilShown([&] { controller.reload(true); }, [&] { return controller.loading(); });
        t.monthCount = controller.count();
    }
    AppProvider& p = env.provider();
    const QDateTime start(first, QTime(0, 0)), end(today, QTime(23, 59, 59, 999));
    QElapsedTimer clock;
    clock.start();
    run(p.loadVendoTransactionsPage(std::nullopt, true, end, QString(), start, vendo.vendoId()));
    t.pageRead = clock.nsecsElapsed() / 1e6;
    clock.restart();
    run(p.getVendoSalesAggregate(end, true, start, vendo.vendoId()));
    t.totalRead = clock.nsecsElapsed() / 1e6;
    clock.restart();
    run(p.getVendoDailySalesAggregate(end, true, start, vendo.vendoId()));
    t.dailyRead = clock.nsecsElapsed() / 1e6;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int big = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    testing_support::AppFixture small;
    testing_support::AppFixture large;
    const auto smallVendos = page_bench::seedMonth(small, 10);
    std::fprintf(stderr, "seeding %d sales...\n", big);
    const auto largeVendos = page_bench::seedMonth(large, big);
    // Vendo 1 has every 20th sale.
    const qint64 smallWanted = (10 + page_bench::kVendos - 1) / page_bench::kVendos;
    const qint64 largeWanted = (big + page_bench::kVendos - 1) / page_bench::kVendos;

    std::vector<double> st, lt, sm, lm, sr, lr, sa, la, sd, ld;
    for (int r = 0; r < rounds; ++r) {
        const Times a = measure(small, smallVendos.front());
        const Times b = measure(large, largeVendos.front());
        if (a.monthCount != smallWanted || b.monthCount != largeWanted) {
            std::fprintf(stderr, "wrong month counts: %lld and %lld\n", (long long)a.monthCount, (long long)b.monthCount);
            return 1;
        }
        st.push_back(a.today), sm.push_back(a.month), sr.push_back(a.pageRead), sa.push_back(a.totalRead), sd.push_back(a.dailyRead);
        lt.push_back(b.today), lm.push_back(b.month), lr.push_back(b.pageRead), la.push_back(b.totalRead), ld.push_back(b.dailyRead);
    }
    using page_bench::median;
    std::printf("median of %d interleaved rounds (ms)   10 sales   %d sales\n", rounds, big);
    std::printf("page until figures shown            %9.2f %11.2f\n", median(st), median(lt));
    std::printf("  the same over this month          %9.2f %11.2f\n", median(sm), median(lm));
    std::printf("    first page alone (month)        %9.2f %11.2f\n", median(sr), median(lr));
    std::printf("    total and count alone (month)   %9.2f %11.2f\n", median(sa), median(la));
    std::printf("    daily totals alone (month)      %9.2f %11.2f\n", median(sd), median(ld));
    return 0;
}
