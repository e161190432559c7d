#pragma once
// The rules of the calendar picker (CalendarPicker.qml) that the dashboard and the vendo details
// page share: a day or a date range picked on a month grid within the page's first and last
// selectable days. Days go in and out as ISO dates ("2026-12-14"): QML turns a QDate into UTC's
// midnight, which is another day west of Greenwich.
#include <QColor>
#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace pennawick {

namespace calendar {

struct Range {
    QDate start;
    QDate end;  // invalid while only the first day is picked
};

// A tap on `tapped` while `picked` is picked: a whole range (or none) starts anew on the tapped
// day; the second tap closes it, in either order. An invalid tap changes nothing.
Range afterTap(const Range& picked, const QDate& tapped);
// What OK gives: the range, a half-picked range as its one day.
Range confirmed(const Range& picked);
// Within the bounds, both ends included.
bool selectable(const QDate& day, const QDate& first, const QDate& last);
// The month a picker opens on: the picked day's, kept within the bounds' months.
QDate shownMonthFor(const QDate& day, const QDate& first, const QDate& last);
// Whether the month before (after) the shown one holds a selectable day.
bool hasPreviousMonth(const QDate& shownMonth, const QDate& first);
bool hasNextMonth(const QDate& shownMonth, const QDate& last);
// "December 2026".
QString monthTitle(const QDate& month);
// The text colour on a picked day's fill: near-black or white, whichever stands out more.
QColor textOn(const QColor& fill);
// The selection as the picker's heading shows it: "Dec 14, 2026" for a day; "Dec 8, 2026 - Dec 14,
// 2026" for a range, "Dec 8, 2026 - …" while half-picked.
QString selectionText(const Range& picked, bool rangeMode);

}  // namespace calendar

class CalendarPickerRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static CalendarPickerRules* create(QQmlEngine*, QJSEngine*);

    // {start, end} after a tap (see calendar::afterTap); end is "" while half-picked.
    Q_INVOKABLE static QVariantMap afterTap(const QString& start, const QString& end, const QString& tapped);
    // {start, end} that OK gives.
    Q_INVOKABLE static QVariantMap confirmed(const QString& start, const QString& end);
    Q_INVOKABLE static bool selectable(const QString& day, const QString& first, const QString& last);
    // Months are counted as year × 12 + (month - 1), so that a step is an addition.
    // The month to show first.
    Q_INVOKABLE static int shownMonthFor(const QString& day, const QString& first, const QString& last);
    Q_INVOKABLE static bool hasPreviousMonth(int monthIndex, const QString& first);
    Q_INVOKABLE static bool hasNextMonth(int monthIndex, const QString& last);
    Q_INVOKABLE static QString monthTitle(int year, int month);
    Q_INVOKABLE static QString selectionText(const QString& start, const QString& end, bool rangeMode);
    Q_INVOKABLE static QColor textOn(const QColor& fill) { return calendar::textOn(fill); }
    // "2026-12-14".
    Q_INVOKABLE static QString iso(int year, int month, int day);

private:
    CalendarPickerRules() = default;
};

}  // namespace pennawick
