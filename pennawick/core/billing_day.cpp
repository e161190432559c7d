#include "core/billing_day.h"

#include <QTimeZone>

#include <algorithm>

namespace pennawick::billing_day {

namespace {
constexpr qint64 kShiftMs = 8LL * 60 * 60 * 1000;
}

QDateTime manilaNow(const Clock& clock) {
    // Built from epoch milliseconds in UTC: the machine's zone never enters.
    return QDateTime::fromMSecsSinceEpoch(clock.nowMs() + kShiftMs, Qt::UTC);
}

QString currentBillingDateKey(const Clock& clock) {
    const QDate d = manilaNow(clock).date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

std::chrono::milliseconds durationUntilNextBillingDay(const Clock& clock) {
    const qint64 now = clock.nowMs();
    const QDate next = QDateTime::fromMSecsSinceEpoch(now + kShiftMs, Qt::UTC).date().addDays(1);
    const qint64 nextMidnightShifted = QDateTime(next, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return std::chrono::milliseconds(std::max<qint64>(0, nextMidnightShifted - kShiftMs - now));
}

}  // namespace pennawick::billing_day
