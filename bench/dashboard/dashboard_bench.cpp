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

// One round's results: `page` is the whole load in ms, the other times are its steps run again by
// hand, and `count` is the month's sale count the page showed, which main checks against the
// seeded number.
struct Times {
    double page = 0, vendos = 0, summary = 0, rangeRead = 0, monthRead = 0, dailyRead = 0, breakdownRead = 0;
    qint64 count = 0;
};

// Times the page with a fresh controller first, then repeats its steps one at a time through the
// same provider. The step times are taken after the page is done, so they never overlap its load.
Times measure(testing_support::AppFixture& env, const std::vector<VendoModel>&) {
    Times t;
    QElapsedTimer clock;
    {
        DashboardController controller;
        controller.setProvider(&env.provider());
        t.page = page_bench::timeUntilShown([&] { controller.start(); }, [&] { return controller.isLoading(); });
        // Read while the controller lives; it is destroyed at the end of this block, before any
        // step is timed.
        t.count = controller.summary().monthAggregate().count();
    }
    clock.start();
    // The forced vendo read that the page's load starts with.
    run(env.provider().refreshVendos(true));
    t.vendos = clock.nsecsElapsed() / 1e6;
    const QDate today = QDate::currentDate();
    // Seven days that end with today: on the 10th, the range runs from the start of the 4th to the
    // end of the 10th.
    const AppProvider::SalesRange range{dashboard::dayStart(today.addDays(-6)), dashboard::dayEnd(today)};
    clock.restart();
    // The range, then the start of today, then the start of the month, as the page asks for them.
    const auto summary = run(env.provider().getDashboardSalesSummary(range, dashboard::dayStart(today),
                                                                      dashboard::dayStart(QDate(today.year(), today.month(), 1))));
    t.summary = clock.nsecsElapsed() / 1e6;
    // The summary's month count should equal the page's. A mismatch is only reported here; main's
    // check on `count` decides whether the run fails.
    if (summary.monthAggregate().count() != t.count) std::fprintf(stderr, "mismatch between page and summary\n");
    // The summary's reads one at a time (it runs them side by side).
    AppProvider& p = env.provider();
    const QDateTime monthStart = dashboard::dayStart(QDate(today.year(), today.month(), 1));
    // The last millisecond of the month: the start of the next month's first day, less 1 ms.
    const QDateTime monthEnd = dashboard::dayStart(QDate(today.year(), today.month(), 1).addMonths(1)).addMSecs(-1);
    clock.restart();
    // These reads take the end of the range before its start.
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
    page_bench::Programs programs(argc, argv);
    // Calls `measure` on the small program and then on the large one in each round, so each vector
    // holds one `Times` per round, in round order.
    const auto [small, large] = programs.interleave(measure);
    // Every round of each program must show the whole month: 10 sales for the small one and
    // `programs.big` for the large one. seedMonth places all sales between the first of the month
    // and now. The first wrong count exits 1, before any table is printed.
    for (const auto& [results, wanted] : {std::pair{&small, 10}, std::pair{&large, programs.big}}) {
        for (const Times& t : *results) {
            if (t.count != wanted) {
                std::fprintf(stderr, "wrong month count: %lld, not %d\n", (long long)t.count, wanted);
                return 1;
            }
        }
    }
    // Labels are 36 columns wide. Their indentation nests each step under the time it is part of.
    page_bench::printMedians<Times>(programs, small, large, 36,
                                    {{"page until figures shown", &Times::page},
                                     {"  forced vendo read", &Times::vendos},
                                     {"  summary (five reads)", &Times::summary},
                                     {"    range total alone", &Times::rangeRead},
                                     {"    month total alone", &Times::monthRead},
                                     {"    daily totals alone", &Times::dailyRead},
                                     {"    vendo breakdown alone", &Times::breakdownRead}});
    return 0;
}
