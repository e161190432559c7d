// The longest time the event loop stands still while a page loads: the dashboard, the vendos page
// and one vendo's details page, each from its load until its figures show, with 100,000 sales in
// the month beside 10. A timer re-armed every 2 ms on the page's thread records how late it fires;
// the time from the load's start to the first fire and from the last fire to the figures count as
// stalls too. Runs interleaved rounds and prints medians, with the embedded store working on the
// page's thread and on a thread of its own.
//
//   event_loop_bench [sales=100000] [rounds=5] [own-thread]
#include "common/page_bench.h"
#include "platform/document_store.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "screens/dashboard/dashboard_controller.h"
#include "screens/vendos/vendo_details_controller.h"
#include "screens/vendos/vendos_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace pennawick;
using testing_support::run;

namespace {

using page_bench::kVendos;

// How late a timer, re-armed each time it fires, runs while `load` is in progress.
class LatenessProbe {
public:
    static constexpr qint64 kIntervalMs = 2;

    LatenessProbe() {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_due);
            arm();
        });
    }
    // Starts the load and spins the event loop until `done`; gives the worst lateness in ms and the
    // time until done.
    std::pair<double, double> measure(const std::function<void()>& load, const std::function<bool()>& done) {
        m_worst = 0;
        m_clock.start();
        arm();
        load();
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        const qint64 end = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, end - m_due);
        m_timer.stop();
        return {m_worst / 1e6, end / 1e6};
    }

private:
    void arm() {
        m_due = m_clock.nsecsElapsed() + kIntervalMs * 1'000'000;
        m_timer.start(int(kIntervalMs));
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_due = 0;
    qint64 m_worst = 0;
};

struct Round {
    double dashboardLate = 0, dashboardTime = 0, vendosLate = 0, vendosTime = 0, detailsLate = 0, detailsTime = 0;
    qint64 monthCount = 0, vendoCount = 0;
    int vendoTiles = 0;
};

Round measure(testing_support::AppFixture& env, const std::vector<VendoModel>& vendos) {
    Round r;
    LatenessProbe probe;
    {
        DashboardController page;
        page.setProvider(&env.provider());
        std::tie(r.dashboardLate, r.dashboardTime) = probe.measure([&] { page.start(); }, [&] { return !page.isLoading(); });
        r.monthCount = page.summary().monthAggregate().count();
    }
    {
        VendosController page;
        page.setProvider(&env.provider());
        std::tie(r.vendosLate, r.vendosTime) = probe.measure([&] { page.load(); }, [&] { return !page.loading(); });
        r.vendoTiles = page.matchCount();
    }
    {
        VendoDetailsController page;
        page.setProvider(&env.provider());
        std::tie(r.detailsLate, r.detailsTime) = probe.measure(
            [&] {
                page.setVendo(vendos.front());
                page.reload(true);
            },
            [&] { return !page.loading() && !page.loadingMore(); });
        r.vendoCount = page.count();
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool ownThread = argc > 3 && QByteArray(argv[3]) == "own-thread";
    testing_support::AppFixture::Options options;
    options.storeOnItsOwnThread = ownThread;
    page_bench::Programs programs(argc, argv, options);
    const int big = programs.big;
    const auto [a, b] = programs.interleave(measure);
    std::printf("embedded store working on %s\n", ownThread ? "a thread of its own" : "the page's thread");
    // The figures the pages show must be those of the seeded sales. The details page shows today, and
    // the sales are spread from the first of the month to now: its vendo surely has one today only when
    // today's share of the spread holds a couple of rounds of the vendos (not just after midnight, nor
    // in a small run).
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime monthStart(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    const double todayShare = double(now.date().startOfDay().msecsTo(now)) / double(std::max<qint64>(1, monthStart.msecsTo(now)));
    for (const auto& [rs, sales] : {std::pair{&a, 10}, std::pair{&b, big}}) {
        for (const Round& r : *rs) {
            const qint64 perVendo = sales / kVendos + (sales % kVendos > 0 ? 1 : 0);
            const qint64 least = sales * todayShare >= 2.0 * kVendos ? 1 : 0;
            // The details page shows its default range of days, within the month's sales of its vendo.
            if (r.monthCount != sales || r.vendoTiles != kVendos || r.vendoCount < least || r.vendoCount > perVendo ||
                r.vendoCount != rs->front().vendoCount) {
                std::fprintf(stderr, "wrong figures at %d sales: month %lld, tiles %d, vendo %lld\n", sales, (long long)r.monthCount,
                             r.vendoTiles, (long long)r.vendoCount);
                return 1;
            }
        }
    }
    page_bench::printMedians<Round>(programs, a, b, 41,
                                    {{"dashboard: longest event-loop stall", &Round::dashboardLate},
                                     {"           until figures shown", &Round::dashboardTime},
                                     {"vendos:    longest event-loop stall", &Round::vendosLate},
                                     {"           until figures shown", &Round::vendosTime},
                                     {"details:   longest event-loop stall", &Round::detailsLate},
                                     {"           until figures shown", &Round::detailsTime}});
    return 0;
}
