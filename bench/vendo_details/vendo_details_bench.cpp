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

Times measure(testing_support::AppFixture& env, const std::vector<VendoModel>& vendos) {
    const VendoModel& vendo = vendos.front();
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
    page_bench::Programs programs(argc, argv);
    const auto [small, large] = programs.interleave(measure);
    for (const auto& [results, sales] : {std::pair{&small, 10}, std::pair{&large, programs.big}}) {
        // Vendo 1 has every 20th sale.
        const qint64 wanted = (sales + page_bench::kVendos - 1) / page_bench::kVendos;
        for (const Times& t : *results) {
            if (t.monthCount != wanted) {
                std::fprintf(stderr, "wrong month count at %d sales: %lld, not %lld\n", sales, (long long)t.monthCount,
                             (long long)wanted);
                return 1;
            }
        }
    }
    page_bench::printMedians<Times>(programs, small, large, 36,
                                    {{"page until figures shown", &Times::today},
                                     {"  the same over this month", &Times::month},
                                     {"    first page alone (month)", &Times::pageRead},
                                     {"    total and count alone (month)", &Times::totalRead},
                                     {"    daily totals alone (month)", &Times::dailyRead}});
    return 0;
}
