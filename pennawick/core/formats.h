#pragma once
// Number, money and date texts with the conventions of English (United States), whatever the
// machine's locale. Every page that shows one of these forms calls the function here.
#include <QDate>
#include <QDateTime>
#include <QString>

namespace pennawick {

// "₱" before the number, thousands grouped by "," in threes, "." and exactly two decimals, rounded
// to the nearest cent (halves away from zero); a negative amount has "-" before the "₱":
// 1234.5 -> "₱1,234.50", -5 -> "-₱5.00", 0 -> "₱0.00".
QString formatPeso(double amount);

// Whether an amount is a whole number of centavos: at most two decimals, within rounding noise.
bool isWholeCentavos(double amount);

// The other money forms, each on the same rounding (halves away from zero) and sign rules:
// "P1,234.50" grouped (the wallet pill), "P25.00" without grouping (vendo pages), "P13" whole pesos
// (voucher tiles), "PHP 13" whole pesos (the settings page).
QString formatPesoBalance(double amount);
QString formatPesoPlain(double amount);
// What stands for a figure that was never read: never a 0.
QString unreadFigure();
QString formatPesoWhole(double amount);
QString formatPhpWhole(double amount);

// The compact money form: whole pesos while the rounded amount is under 1,000 ("₱950"), else the
// compact number with its suffix ("₱1.2K", "₱1.5M"); 999.5 gives "₱1K".
QString formatCompactPeso(double amount);

// The short compact number form: three significant digits (halves away from zero), trailing zeros
// and a trailing point dropped, no grouping, and from 1,000 on the suffix K, M, B or T of the
// rounded value: 1234 -> "1.23K", 15000 -> "15K", 999999 -> "1M", 12.5 -> "12.5", 0 -> "0".
QString formatCompactNumber(double value);

// Month abbreviation and day: "Jan 5". An invalid date gives an empty text.
QString formatMonthDay(const QDate& day);

// Month abbreviation, day and year: "Jan 5, 2026". An invalid date gives an empty text.
QString formatMonthDayYear(const QDate& day);

// Month abbreviation, day, year and the 12-hour time in local time: "Jan 5, 2026 3:07 PM". An
// invalid time gives an empty text.
QString formatMonthDayYearTime(const QDateTime& at);

}  // namespace pennawick
