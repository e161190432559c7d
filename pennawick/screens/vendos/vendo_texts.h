#pragma once
// Texts shared by the vendo pages: sale and coin-out times (en_US, local time), sales counts, and
// the day and month bounds of the sales figures.
#include <QDateTime>
#include <QString>

namespace pennawick::vendo_texts {

// "Dec 14, 2026 • 04:05 PM"; an invalid time gives an empty text.
QString saleTime(const QDateTime& at);
// "Jan 5, 2026 - 03:07 PM".
QString coinsOutTime(const QDateTime& at);
// "1 transaction", "0 transactions", "3 transactions".
QString transactionCount(qint64 count);

// A local time window, both ends inclusive.
struct Bounds {
    QDateTime start;
    QDateTime end;
};
// The local day of `now`: 00:00:00.000 to 23:59:59.999.
Bounds dayOf(const QDateTime& now);
// The local month of `now`: the first day 00:00:00.000 to 1 ms before the next month's first day.
Bounds monthOf(const QDateTime& now);

}  // namespace pennawick::vendo_texts
