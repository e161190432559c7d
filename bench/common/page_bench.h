#pragma once
// What the page benchmarks share: a signed-in program seeded with a month of sales over 20 vendos,
// the time a page controller takes from its load until its figures show, and medians.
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

}  // namespace page_bench
