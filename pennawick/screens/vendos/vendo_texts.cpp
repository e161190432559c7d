/*
 * Formats vendo times and counts in a fixed en_US locale after converting to local time, and
 * derives inclusive local day and month windows.
 */
#include "screens/vendos/vendo_texts.h"

#include <QLocale>
#include <QTime>

namespace pennawick::vendo_texts {

namespace {
QString localeTime(const QDateTime& at, const QString& pattern) {
    // An invalid time gives an empty text rather than a formatted invalid date.
    if (!at.isValid()) return QString();
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(at.toLocalTime(), pattern);
}
}  // namespace

QString saleTime(const QDateTime& at) { return localeTime(at, QStringLiteral("MMM d, yyyy \u2022 hh:mm AP")); }

QString coinsOutTime(const QDateTime& at) { return localeTime(at, QStringLiteral("MMM d, yyyy - hh:mm AP")); }

QString transactionCount(qint64 count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" transaction") : QStringLiteral(" transactions"));
}

Bounds dayOf(const QDateTime& now) {
    const QDate day = now.toLocalTime().date();
    return {QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59, 999))};
}

Bounds monthOf(const QDateTime& now) {
    const QDate day = now.toLocalTime().date();
    const QDate first(day.year(), day.month(), 1);
    // The month ends 1 ms before the next month's first midnight, so a 31-day month ends on the
    // 31st at 23:59:59.999; in December addMonths rolls into the next January.
    return {QDateTime(first, QTime(0, 0)), QDateTime(first.addMonths(1), QTime(0, 0)).addMSecs(-1)};
}

}  // namespace pennawick::vendo_texts
