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

struct Times {
    double page = 0, vendos = 0, today = 0, month = 0;
    double monthTotal = 0;
};

Times measure(testing_support::AppFixture& env, const std::vector<VendoModel>& vendos) {
    Times t;
    {
        VendosController controller;
        controller.setProvider(&env.provider());
        t.page = page_bench::timeUntilShown([&] { controller.load(); }, [&] { return controller.loading(); });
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
    run(p.loadVendoSalesTotals(day.end, day.start));
    t.today = clock.nsecsElapsed() / 1e6;
    clock.restart();
    run(p.loadVendoSalesTotals(month.end, month.start));
    t.month = clock.nsecsElapsed() / 1e6;
    return t;
}

double seededTotal(int sales) {
    double total = 0;
    for (int k = 0; k < sales; ++k) total += 5 + k % 4 * 5;
    return total;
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

    std::vector<double> sp, lp, sv, lv, st, lt, sm, lm;
    for (int r = 0; r < rounds; ++r) {
        const Times a = measure(small, smallVendos);
        const Times b = measure(large, largeVendos);
        if (a.monthTotal != seededTotal(10) || b.monthTotal != seededTotal(big)) {
            std::fprintf(stderr, "wrong month totals: %.2f and %.2f\n", a.monthTotal, b.monthTotal);
            return 1;
        }
        sp.push_back(a.page), sv.push_back(a.vendos), st.push_back(a.today), sm.push_back(a.month);
        lp.push_back(b.page), lv.push_back(b.vendos), lt.push_back(b.today), lm.push_back(b.month);
    }
    using page_bench::median;
    std::printf("median of %d interleaved rounds (ms)   10 sales   %d sales\n", rounds, big);
    std::printf("page until figures shown            %9.2f %11.2f\n", median(sp), median(lp));
    std::printf("  forced vendo read                 %9.2f %11.2f\n", median(sv), median(lv));
    std::printf("  today's totals (20 vendos)        %9.2f %11.2f\n", median(st), median(lt));
    std::printf("  this month's totals (20 vendos)   %9.2f %11.2f\n", median(sm), median(lm));
    return 0;
}
