// Time until the vendos page shows its figures (its controller's load: the forced vendo read, then
// each vendo's total today and this month) with 100,000 sales in the month, beside the same page
// with 10 sales; runs interleaved, and times the steps apart to show where the time goes.
#include "common/page_bench.h"
#include "providers/app_provider.h"
#include "screens/vendos/vendo_texts.h"
#include "screens/vendos/vendos_controller.h"

#include <QApplication>

#include <cmath>
#include <cstdio>

using namespace pennawick;
using testing_support::run;

namespace {

// `page` is the controller's whole load until `loading()` drops. `vendos`, `today` and `month` are
// the provider reads timed alone, in milliseconds. `monthTotal` is summed from the controller and
// checked in `main`.
struct Times {
    double page = 0, vendos = 0, today = 0, month = 0;
    double monthTotal = 0;
};

Times measure(testing_support::AppFixture& env, const std::vector<VendoModel>& vendos) {
    // The controller lives in its own block, so it is destroyed before the separate reads are
    // timed.
    Times t;
    {
        VendosController controller;
        controller.setProvider(&env.provider());
        t.page = page_bench::timeUntilShown([&] { controller.load(); }, [&] { return controller.loading(); });
        // The sum covers every seeded vendo, so it should equal the whole month's seeded amount.
        for (const auto& v : vendos) t.monthTotal += controller.monthSales(v.vendoId());
    }
    AppProvider& p = env.provider();
    QElapsedTimer clock;
    clock.start();
    run(p.refreshVendos(true));
    t.vendos = clock.nsecsElapsed() / 1e6;
    const QDateTime now = QDateTime::currentDateTime();
    const auto day = vendo_texts::dayOf(now);
    const auto month = vendo_texts::monthOf(now);
    clock.restart();
    // `loadVendoSalesTotals` takes the end first and the start second.
    run(p.loadVendoSalesTotals(day.end, day.start));
    t.today = clock.nsecsElapsed() / 1e6;
    clock.restart();
    run(p.loadVendoSalesTotals(month.end, month.start));
    t.month = clock.nsecsElapsed() / 1e6;
    return t;
}

// The amounts cycle 5, 10, 15, 20, since `k % 4 * 5` binds as `(k % 4) * 5`. For 10 sales:
// 5+10+15+20 twice, then 5+10, giving 115.
double seededTotal(int sales) {
    double total = 0;
    for (int k = 0; k < sales; ++k) total += 5 + k % 4 * 5;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    page_bench::Programs programs(argc, argv);
    const auto [small, large] = programs.interleave(measure);
    for (const auto& [results, sales] : {std::pair{&small, 10}, std::pair{&large, programs.big}}) {
        for (const Times& t : *results) {
            // An exact `!=` holds up because every amount is a whole number and the sums stay far
            // below 2^53. For example, 100,000 sales total 1,250,000.
            if (t.monthTotal != seededTotal(sales)) {
                std::fprintf(stderr, "wrong month total at %d sales: %.2f\n", sales, t.monthTotal);
                return 1;
            }
        }
    }
    // Medians are printed for the 10-sale and the large runs, side by side per row.
    page_bench::printMedians<Times>(programs, small, large, 36,
                                    {{"page until figures shown", &Times::page},
                                     {"  forced vendo read", &Times::vendos},
                                     {"  today's totals (20 vendos)", &Times::today},
                                     {"  this month's totals (20 vendos)", &Times::month}});
    return 0;
}
