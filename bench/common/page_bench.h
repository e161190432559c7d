#pragma once
// What the page benchmarks share: two signed-in programs seeded with a month of sales over 20
// vendos (10 sales beside many), the time a page controller takes from its load until its figures
// show, interleaved rounds over both, and the table of medians they print.
#include "common/smoke.h"
#include "core/value.h"
#include "platform/document_store.h"
#include "platform/embedded_store.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace page_bench {

inline constexpr int kVendos = 20;

// `sales` sales spread evenly from the first of this month to now, vendo after vendo, amounts 5, 10,
// 15 and 20; gives the vendos in the order they were made.
inline std::vector<pennawick::VendoModel> seedMonth(testing_support::AppFixture& env, int sales) {
    using namespace pennawick;
    std::vector<VendoModel> vendos;
    for (int v = 0; v < kVendos; ++v)
        vendos.push_back(env.seedVendo(QStringLiteral("Vendo %1").arg(v + 1), QStringLiteral("K%1").arg(v, 4, 10, QLatin1Char('0'))));
    const QDate today = QDate::currentDate();
    const QDateTime monthStart(QDate(today.year(), today.month(), 1), QTime(0, 0));
    const qint64 span = std::max<qint64>(1, monthStart.msecsTo(QDateTime::currentDateTime()));
    const int batch = 450;
    for (int i = 0; i < sales; i += batch) {
        WriteBatch b;
        for (int k = i; k < std::min(sales, i + batch); ++k) {
            ValueMap m;
            m.insert(QStringLiteral("vendoId"), vendos[k % vendos.size()].vendoId());
            m.insert(QStringLiteral("vendoName"), QStringLiteral("Vendo"));
            m.insert(QStringLiteral("voucherCode"), QStringLiteral("CODE%1").arg(k));
            m.insert(QStringLiteral("amount"), double(5 + k % 4 * 5));
            m.insert(QStringLiteral("createdAt"), monthStart.toMSecsSinceEpoch() + (span * k) / sales);
            b.set(QStringLiteral("users/%1/vendo_transactions/%2").arg(env.uid(), env.embedded().newId()), m);
        }
        testing_support::run(env.embedded().commit(b));
    }
    env.reload();
    return vendos;
}

// Milliseconds from `start()` until `loading()` turns false, the event loop running meanwhile.
template<typename Start, typename Loading>
double timeUntilShown(Start start, Loading loading) {
    QElapsedTimer clock;
    clock.start();
    start();
    while (loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return clock.nsecsElapsed() / 1e6;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The two programs a benchmark compares: 10 sales beside `big` (the first argument, 100,000 unless
// given; 1,000 in the smoke run), over `rounds` interleaved rounds (the second argument, 5 unless
// given; 1 in the smoke run).
class Programs {
public:
    Programs(int argc, char** argv, testing_support::AppFixture::Options options = {})
        : big(argc > 1 ? std::atoi(argv[1]) : bench_smoke::pick(100000, 1000)),
          rounds(argc > 2 ? std::atoi(argv[2]) : bench_smoke::pick(5, 1)), small(options),
          large(options) {
        smallVendos = seedMonth(small, 10);
        std::fprintf(stderr, "seeding %d sales...\n", big);
        largeVendos = seedMonth(large, big);
    }

    // measure(program, its vendos) on the small program, then on the large one, `rounds` times;
    // gives each program's results in round order. Interleaving lets both share the machine's moods.
    template<typename Measure>
    auto interleave(Measure measure) {
        using Result = decltype(measure(small, smallVendos));
        std::pair<std::vector<Result>, std::vector<Result>> out;
        for (int r = 0; r < rounds; ++r) {
            out.first.push_back(measure(small, smallVendos));
            out.second.push_back(measure(large, largeVendos));
        }
        return out;
    }

    const int big;
    const int rounds;
    testing_support::AppFixture small;
    testing_support::AppFixture large;
    std::vector<pennawick::VendoModel> smallVendos;
    std::vector<pennawick::VendoModel> largeVendos;
};

// One line of the table: its label and the field of a round's results it shows.
template<typename Result>
struct Row {
    const char* label;
    double Result::*field;
};

// The medians of each row's field for both programs, in ms, labels `width` wide.
template<typename Result>
void printMedians(const Programs& programs, const std::vector<Result>& small, const std::vector<Result>& large, int width,
                  std::initializer_list<Row<Result>> rows) {
    auto column = [](const std::vector<Result>& results, double Result::*field) {
        std::vector<double> v;
        for (const Result& r : results) v.push_back(r.*field);
        return median(std::move(v));
    };
    char heading[64];
    std::snprintf(heading, sizeof heading, "median of %d interleaved rounds (ms)", programs.rounds);
    std::printf("%-*s%10s   %d sales\n", width, heading, "10 sales", programs.big);
    for (const Row<Result>& row : rows)
        std::printf("%-*s%9.2f %11.2f\n", width, row.label, column(small, row.field), column(large, row.field));
}

}  // namespace page_bench
