/*
 * Date rules of the picker as plain functions, plus a singleton that wraps them for QML. QML
 * passes ISO text, which day() parses. Empty or unparseable text becomes an invalid QDate, which
 * every rule reads as unset. Results go back as ISO text, with "" for an unset end. Months cross
 * over as one integer, year × 12 + month − 1, which monthOf turns back into the month's first day.
 */
#include "widgets/calendar_picker.h"

#include "core/formats.h"

#include <QJSEngine>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace pennawick {

namespace calendar {

namespace {
QDate firstOfMonth(const QDate& day) { return QDate(day.year(), day.month(), 1); }
}  // namespace

// If the picked range is full or has no start, the tap starts a new one: picked 8–14, tap 20 gives
// {20, unset}. If only the start is picked, the earlier day becomes the start: start 14, tap 8
// gives {8, 14}. Tapping the start again gives a one-day range.
Range afterTap(const Range& picked, const QDate& tapped) {
    if (!tapped.isValid()) return picked;
    if (!picked.start.isValid() || picked.end.isValid()) return Range{tapped, QDate()};
    if (tapped < picked.start) return Range{tapped, picked.start};
    return Range{picked.start, tapped};
}

// min and max put the ends in order even if the range came in reversed.
Range confirmed(const Range& picked) {
    if (!picked.start.isValid()) return Range{};
    if (!picked.end.isValid()) return Range{picked.start, picked.start};
    return Range{std::min(picked.start, picked.end), std::max(picked.start, picked.end)};
}

// If either bound is invalid, no day is selectable.
bool selectable(const QDate& day, const QDate& first, const QDate& last) {
    return day.isValid() && first.isValid() && last.isValid() && day >= first && day <= last;
}

// With no valid day the bound's month is used. A day past the last bound opens on the last bound's
// month: 2027-03-05 with last 2026-12-31 opens December 2026.
QDate shownMonthFor(const QDate& day, const QDate& first, const QDate& last) {
    QDate month = firstOfMonth(day.isValid() ? day : first);
    if (first.isValid() && month < firstOfMonth(first)) month = firstOfMonth(first);
    if (last.isValid() && month > firstOfMonth(last)) month = firstOfMonth(last);
    return month;
}

// Only months are compared, so a first bound in mid-month still counts its own month as reachable.
bool hasPreviousMonth(const QDate& shownMonth, const QDate& first) {
    return shownMonth.isValid() && first.isValid() && firstOfMonth(shownMonth) > firstOfMonth(first);
}

bool hasNextMonth(const QDate& shownMonth, const QDate& last) {
    return shownMonth.isValid() && last.isValid() && firstOfMonth(shownMonth) < firstOfMonth(last);
}

// A fixed US English locale keeps the title from following the system language.
QString monthTitle(const QDate& month) {
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return month.isValid() ? us.toString(month, QStringLiteral("MMMM yyyy")) : QString();
}

namespace {
// sRGB relative luminance as WCAG defines it: each channel is linearised, then weighted. The
// contrast ratio runs from 1 to 21.
double relativeLuminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double x = relativeLuminance(a), y = relativeLuminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
}  // namespace

// On a tie the dark text wins.
QColor textOn(const QColor& fill) {
    const QColor dark(0x0F, 0x17, 0x2A);
    const QColor light(Qt::white);
    return contrast(fill, dark) >= contrast(fill, light) ? dark : light;
}

// In single mode the end is ignored. A range without an end shows an ellipsis in its place.
QString selectionText(const Range& picked, bool rangeMode) {
    if (!picked.start.isValid()) return QString();
    if (!rangeMode) return formatMonthDayYear(picked.start);
    return formatMonthDayYear(picked.start) + QStringLiteral(" - ") +
           (picked.end.isValid() ? formatMonthDayYear(picked.end) : QStringLiteral("…"));
}

}  // namespace calendar

namespace {
QDate day(const QString& iso) { return QDate::fromString(iso, Qt::ISODate); }
QString text(const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); }
QVariantMap rangeMap(const calendar::Range& r) {
    return {{QStringLiteral("start"), text(r.start)}, {QStringLiteral("end"), text(r.end)}};
}
}  // namespace

// One instance is created on first use and kept in C++ ownership, so QML never frees it.
CalendarPickerRules* CalendarPickerRules::create(QQmlEngine*, QJSEngine*) {
    static CalendarPickerRules* rules = new CalendarPickerRules();
    QJSEngine::setObjectOwnership(rules, QJSEngine::CppOwnership);
    return rules;
}

QVariantMap CalendarPickerRules::afterTap(const QString& start, const QString& end, const QString& tapped) {
    return rangeMap(calendar::afterTap({day(start), day(end)}, day(tapped)));
}

QVariantMap CalendarPickerRules::confirmed(const QString& start, const QString& end) {
    return rangeMap(calendar::confirmed({day(start), day(end)}));
}

bool CalendarPickerRules::selectable(const QString& d, const QString& first, const QString& last) {
    return calendar::selectable(day(d), day(first), day(last));
}

namespace {
// December 2026 gives 2026 × 12 + 11 = 24323, and monthOf(24323) gives year 24323 / 12 = 2026 and
// month 11 + 1 = 12. An invalid month maps to 0, and monthOf(0) gives year 0, which QDate treats
// as invalid. So both month steps then report false.
int monthIndex(const QDate& month) { return month.isValid() ? month.year() * 12 + month.month() - 1 : 0; }
QDate monthOf(int index) { return QDate(index / 12, index % 12 + 1, 1); }
}  // namespace

int CalendarPickerRules::shownMonthFor(const QString& d, const QString& first, const QString& last) {
    return monthIndex(calendar::shownMonthFor(day(d), day(first), day(last)));
}

bool CalendarPickerRules::hasPreviousMonth(int index, const QString& first) {
    return calendar::hasPreviousMonth(monthOf(index), day(first));
}

bool CalendarPickerRules::hasNextMonth(int index, const QString& last) {
    return calendar::hasNextMonth(monthOf(index), day(last));
}

QString CalendarPickerRules::monthTitle(int year, int month) { return calendar::monthTitle(QDate(year, month, 1)); }

QString CalendarPickerRules::selectionText(const QString& start, const QString& end, bool rangeMode) {
    return calendar::selectionText({day(start), day(end)}, rangeMode);
}

// A day that does not exist, such as February 30, gives "".
QString CalendarPickerRules::iso(int year, int month, int d) { return text(QDate(year, month, d)); }

}  // namespace pennawick
