/*
 * Tests the app's number, money and date formatters. formatPeso and formatCompactNumber are
 * checked through two parameterised tables that share NumberCase. The remaining money formatters
 * share one table that carries a function pointer per row. Further checks cover non-finite values
 * and prove that date and number output stays English when the default QLocale is changed.
 */
#include "core/formats.h"
#include "support/test_support.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace pennawick {
namespace {

struct NumberCase {
    double value;
    const char* text;
    // gtest uses this PrintTo to name each parameter, so a failing row shows its value and
    // expected text instead of raw bytes.
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.value << " -> " << c.text; }
};

class PesoFormat : public ::testing::TestWithParam<NumberCase> {};

// The cases show that halves round away from zero: 0.125 gives ₱0.13 and −0.125 gives −₱0.13. An
// amount that rounds to zero loses its sign, so −0.004 gives ₱0.00. Large amounts keep every
// digit, as 1e16 shows.
TEST_P(PesoFormat, GroupsAndKeepsTwoDecimals) {
    EXPECT_EQ(formatPeso(GetParam().value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Amounts, PesoFormat,
                         ::testing::Values(NumberCase{0, "₱0.00"}, NumberCase{1234.5, "₱1,234.50"},
                                           NumberCase{-5, "-₱5.00"}, NumberCase{999.999, "₱1,000.00"},
                                           NumberCase{0.125, "₱0.13"}, NumberCase{-0.125, "-₱0.13"},
                                           NumberCase{-0.004, "₱0.00"}, NumberCase{100, "₱100.00"},
                                           NumberCase{1000, "₱1,000.00"}, NumberCase{1234567.891, "₱1,234,567.89"},
                                           NumberCase{50, "₱50.00"}, NumberCase{1e16, "₱10,000,000,000,000,000.00"}));

class CompactFormat : public ::testing::TestWithParam<NumberCase> {};

// Values are rounded to three significant digits before the suffix is chosen, so 100.5 gives 101,
// while 999.5 rounds to 1000 and becomes "1K". Likewise 999999 gives "1M". Trailing zeros are
// dropped (1200 gives "1.2K"). T is the largest suffix, so 1e15 shows as "1000T". Values below one
// keep three significant digits, so 0.001234 gives 0.00123.
TEST_P(CompactFormat, KeepsThreeSignificantDigits) {
    EXPECT_EQ(formatCompactNumber(GetParam().value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Values, CompactFormat,
    ::testing::Values(NumberCase{0, "0"}, NumberCase{25, "25"}, NumberCase{12.5, "12.5"}, NumberCase{11.1, "11.1"},
                      NumberCase{123.456, "123"}, NumberCase{100.5, "101"}, NumberCase{999, "999"},
                      NumberCase{999.5, "1K"}, NumberCase{1000, "1K"}, NumberCase{1200, "1.2K"},
                      NumberCase{1234, "1.23K"}, NumberCase{15000, "15K"}, NumberCase{123456, "123K"},
                      NumberCase{999999, "1M"}, NumberCase{1500000, "1.5M"}, NumberCase{2.5e9, "2.5B"},
                      NumberCase{7e12, "7T"}, NumberCase{1e15, "1000T"}, NumberCase{0.5, "0.5"},
                      NumberCase{0.0125, "0.0125"}, NumberCase{-1234, "-1.23K"}, NumberCase{-0.5, "-0.5"},
                      NumberCase{0.001234, "0.00123"}));

// The other money forms: one row per form and amount.
struct MoneyCase {
    // Holding the formatter as a plain function pointer lets one table cover every QString(double)
    // money form.
    QString (*format)(double);
    const char* form;
    double value;
    const char* text;
    friend void PrintTo(const MoneyCase& c, std::ostream* os) { *os << c.form << "(" << c.value << ") -> " << c.text; }
};

class MoneyForms : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(MoneyForms, FollowTheirForm) {
    // The form string is only a label for the printed case name. The function pointer alone
    // decides which formatter runs.
    EXPECT_EQ(GetParam().format(GetParam().value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, MoneyForms,
    ::testing::Values(
        // Wallet pill: "P", grouped, two decimals.
        MoneyCase{formatPesoBalance, "balance", 1234.5, "P1,234.50"},
        MoneyCase{formatPesoBalance, "balance", 0, "P0.00"},
        MoneyCase{formatPesoBalance, "balance", -12, "-P12.00"},
        MoneyCase{formatPesoBalance, "balance", 1234567.891, "P1,234,567.89"},
        MoneyCase{formatPesoBalance, "balance", -0.001, "P0.00"},
        // Vendo pages: "P", two decimals, no grouping.
        MoneyCase{formatPesoPlain, "plain", 25, "P25.00"},
        MoneyCase{formatPesoPlain, "plain", 1234.5, "P1234.50"},
        MoneyCase{formatPesoPlain, "plain", 0.005, "P0.01"},
        MoneyCase{formatPesoPlain, "plain", -7.5, "-P7.50"},
        // Voucher tiles: "P" and whole pesos, halves away from zero.
        MoneyCase{formatPesoWhole, "whole", 12.5, "P13"},
        MoneyCase{formatPesoWhole, "whole", 12.49, "P12"},
        MoneyCase{formatPesoWhole, "whole", 1000, "P1000"},
        MoneyCase{formatPesoWhole, "whole", -2.5, "-P3"},
        MoneyCase{formatPesoWhole, "whole", 0.4, "P0"},
        MoneyCase{formatPesoWhole, "whole", 1e20, "P100000000000000000000"},
        // Settings page: "PHP " and whole pesos.
        MoneyCase{formatPhpWhole, "php", 13, "PHP 13"},
        MoneyCase{formatPhpWhole, "php", 0.5, "PHP 1"},
        MoneyCase{formatPhpWhole, "php", 20.49, "PHP 20"},
        // Dashboard compact: whole pesos under 1,000 after rounding, else three significant digits.
        MoneyCase{formatCompactPeso, "compact", 0, "₱0"},
        MoneyCase{formatCompactPeso, "compact", 40, "₱40"},
        MoneyCase{formatCompactPeso, "compact", 949.5, "₱950"},
        MoneyCase{formatCompactPeso, "compact", 999.4, "₱999"},
        MoneyCase{formatCompactPeso, "compact", 999.5, "₱1K"},
        MoneyCase{formatCompactPeso, "compact", 1200, "₱1.2K"},
        MoneyCase{formatCompactPeso, "compact", 1234, "₱1.23K"},
        MoneyCase{formatCompactPeso, "compact", 12345, "₱12.3K"},
        MoneyCase{formatCompactPeso, "compact", 999999, "₱1M"},
        MoneyCase{formatCompactPeso, "compact", 1500000, "₱1.5M"},
        MoneyCase{formatCompactPeso, "compact", 21.4, "₱21"},
        MoneyCase{formatCompactPeso, "compact", -1500, "-₱1.5K"}));

// NaN and infinities come back as text that keeps each form's sign and prefix, for example −∞
// becomes "-₱∞" and "PHP ∞".
TEST(NonFiniteNumbers, AreShownWithoutFailing) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatPeso(std::numeric_limits<double>::quiet_NaN()), QString::fromUtf8("₱NaN"));
    EXPECT_EQ(formatPeso(-inf), QString::fromUtf8("-₱∞"));
    EXPECT_EQ(formatCompactNumber(inf), QString::fromUtf8("∞"));
    EXPECT_EQ(formatPesoWhole(std::numeric_limits<double>::quiet_NaN()), "PNaN");
    EXPECT_EQ(formatPesoPlain(inf), QString::fromUtf8("P∞"));
    EXPECT_EQ(formatCompactPeso(-inf), QString::fromUtf8("-₱∞"));
    EXPECT_EQ(formatPhpWhole(inf), QString::fromUtf8("PHP ∞"));
}

// The default QLocale is process-wide, so the saved one is restored at the end for later tests.
// The German default must not change month names, the 12-hour clock (15:07 gives 3:07 PM, 00:30
// gives 12:30 AM), or the comma grouping and point decimals of the money and compact forms.
// Invalid dates give empty text.
TEST(DateFormats, UseEnglishNamesWhateverTheMachineLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatMonthDay(QDate(2026, 1, 5)), "Jan 5");
    EXPECT_EQ(formatMonthDay(QDate(2026, 12, 25)), "Dec 25");
    EXPECT_EQ(formatMonthDayYear(QDate(2026, 1, 5)), "Jan 5, 2026");
    EXPECT_EQ(formatMonthDayYear(QDate(2025, 3, 31)), "Mar 31, 2025");
    EXPECT_EQ(formatMonthDay(QDate()), "");
    EXPECT_EQ(formatMonthDayYearTime(QDateTime(QDate(2026, 1, 5), QTime(15, 7))), "Jan 5, 2026 3:07 PM");
    EXPECT_EQ(formatMonthDayYearTime(QDateTime(QDate(2026, 1, 5), QTime(0, 30))), "Jan 5, 2026 12:30 AM");
    EXPECT_EQ(formatMonthDayYearTime(QDateTime()), "");
    EXPECT_EQ(formatPeso(1234.5), QString::fromUtf8("₱1,234.50"));
    EXPECT_EQ(formatCompactNumber(1500), "1.5K");
    QLocale::setDefault(saved);
}

}  // namespace
}  // namespace pennawick
