// Time until the dashboard shows its figures (its controller's load: the forced vendo read, then the
// summary's five reads) with 100,000 sales in the month, beside the same page with 10 sales; runs
// interleaved, and times the two steps apart to show where the time goes.
#include "common/page_bench.h"
#include "core/async.h"
#include "platform/document_store.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "screens/dashboard/dashboard_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pennawick;
using testing_support::run;

namespace {

struct Times {
    double page = 0, vendos = 0, summary = 0, rangeRead = 0, monthRead = 0, dailyRead = 0, breakdownRead = 0;
    qint64 count = 0;
};

Times measure(testing_support::AppFixture& env) {
    Times t;
    QElapsedTimer clock;
    {
        DashboardController controller;
        controller.setProvider(&env.provider());
        clock.start();
        controller.start();
        while (controller.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        t.page = clock.nsecsElapsed() / 1e6;
        t.count = controller.summary().monthAggregate().count();
    }
    clock.restart();
    run(env.provider().refreshVendos(true));
    t.vendos = clock.nsecsElapsed() / 1e6;
    const QDate today = QDate::currentDate();
    const AppProvider::SalesRange range{dashboard::dayStart(today.addDays(-6)), dashboard::dayEnd(today)};
    clock.restart();
    const auto summary = run(env.provider().getDashboardSalesSummary(range, dashboard::dayStart(today),
                                                                      dashboard::dayStart(QDate(today.year(), today.month(), 1))));
    t.summary = clock.nsecsElapsed() / 1e6;
    if (summary.monthAggregate().count() != t.count) std::fprintf(stderr, "mismatch between page and summary\n");
    // The summary's reads one at a time (it runs them side by side).
    AppProvider& p = env.provider();
    const QDateTime monthStart = dashboard::dayStart(QDate(today.year(), today.month(), 1));
    const QDateTime monthEnd = dashboard::dayStart(QDate(today.year(), today.month(), 1).addMonths(1)).addMSecs(-1);
    clock.restart();
    run(p.getVendoSalesAggregate(range.end, true, range.start));
    t.rangeRead = clock.nsecsElapsed() / 1e6;
    clock.restart();
    run(p.getVendoSalesAggregate(monthEnd, true, monthStart));
    t.monthRead = clock.nsecsElapsed() / 1e6;
    clock.restart();
    run(p.getVendoDailySalesAggregate(range.end, true, range.start));
    t.dailyRead = clock.nsecsElapsed() / 1e6;
    clock.restart();
    run(p.getVendoSalesBreakdown(range.end, range.start));
    t.breakdownRead = clock.nsecsElapsed() / 1e6;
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
    page_bench::seedMonth(small, 10);
    std::fprintf(stderr, "seeding %d sales...\n", big);
    page_bench::seedMonth(large, big);

    std::vector<double> sp, lp, sv, lv, ss, ls, sr, lr, sm, lm, sd, ld, sb, lb;
    qint64 smallCount = 0, largeCount = 0;
    for (int r = 0; r < rounds; ++r) {
        const Times a = measure(small);
        const Times b = measure(large);
        sp.push_back(a.page), sv.push_back(a.vendos), ss.push_back(a.summary), smallCount = a.count;
        lp.push_back(b.page), lv.push_back(b.vendos), ls.push_back(b.summary), largeCount = b.count;
        sr.push_back(a.rangeRead), sm.push_back(a.monthRead), sd.push_back(a.dailyRead), sb.push_back(a.breakdownRead);
        lr.push_back(b.rangeRead), lm.push_back(b.monthRead), ld.push_back(b.dailyRead), lb.push_back(b.breakdownRead);
    }
    if (smallCount != 10 || largeCount != big) {
        std::fprintf(stderr, "wrong month counts: %lld and %lld\n", (long long)smallCount, (long long)largeCount);
        return 1;
    }
    using page_bench::median;
    std::printf("median of %d interleaved rounds (ms)   10 sales   %d sales\n", rounds, big);
    std::printf("page until figures shown            %9.2f %11.2f\n", median(sp), median(lp));
    std::printf("  forced vendo read                 %9.2f %11.2f\n", median(sv), median(lv));
    std::printf("  summary (five reads)              %9.2f %11.2f\n", median(ss), median(ls));
    std::printf("    range total alone               %9.2f %11.2f\n", median(sr), median(lr));
    std::printf("    month total alone               %9.2f %11.2f\n", median(sm), median(lm));
    std::printf("    daily totals alone              %9.2f %11.2f\n", median(sd), median(ld));
    std::printf("    vendo breakdown alone           %9.2f %11.2f\n", median(sb), median(lb));
    return 0;
}
