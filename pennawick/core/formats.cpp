#include "core/formats.h"

#include <QLocale>

#include <cmath>
#include <cstdint>

namespace pennawick {

namespace {

const QLocale& usEnglish() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString nonFinite(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
}

// "1234567" -> "1,234,567"
QString groupThousands(const QString& digits) {
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

// digits * 10^exponent as plain decimal text, without trailing zeros after the point.
QString scaledDigits(std::int64_t digits, int exponent) {
    QString text = QString::number(digits);
    if (exponent >= 0) return text + QString(exponent, QLatin1Char('0'));
    const int fraction = -exponent;
    if (text.size() <= fraction) text = QString(fraction - text.size() + 1, QLatin1Char('0')) + text;
    text.insert(text.size() - fraction, QLatin1Char('.'));
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// The one money routine: symbol, optional "," grouping, a fixed number of decimals rounded with
// halves away from zero, and "-" before the symbol for an amount that does not round to zero.
QString formatMoney(double amount, QStringView symbol, int decimals, bool grouped) {
    const QString sym = symbol.toString();
    if (!std::isfinite(amount)) {
        return amount < 0 ? QStringLiteral("-") + sym + nonFinite(-amount) : sym + nonFinite(amount);
    }
    const double magnitude = std::fabs(amount);
    const std::int64_t scale = decimals == 2 ? 100 : 1;
    QString whole;
    QString fraction;
    bool zero = false;
    if (magnitude < 9.0e15 / static_cast<double>(scale)) {
        const std::int64_t total = std::llround(magnitude * static_cast<double>(scale));
        whole = QString::number(total / scale);
        if (decimals == 2) fraction = QStringLiteral("%1").arg(total % scale, 2, 10, QLatin1Char('0'));
        zero = total == 0;
    } else {
        // Beyond exact cents in a double; the digits of the value itself are all there is.
        const QString text = QString::number(magnitude, 'f', decimals);
        whole = decimals == 2 ? text.left(text.size() - 3) : text;
        if (decimals == 2) fraction = text.right(2);
    }
    // An amount that rounds to nothing shows no sign.
    const QString sign = amount < 0 && !zero ? QStringLiteral("-") : QString();
    QString out = sign + sym + (grouped ? groupThousands(whole) : whole);
    if (decimals == 2) out += QLatin1Char('.') + fraction;
    return out;
}

}  // namespace

QString formatPeso(double amount) { return formatMoney(amount, u"₱", 2, true); }

bool isWholeCentavos(double amount) {
    return std::isfinite(amount) && std::abs(amount * 100.0 - std::round(amount * 100.0)) <= 1e-6;
}
QString formatPesoBalance(double amount) { return formatMoney(amount, u"P", 2, true); }
QString formatPesoPlain(double amount) { return formatMoney(amount, u"P", 2, false); }

QString unreadFigure() { return QStringLiteral("\u2014"); }
QString formatPesoWhole(double amount) { return formatMoney(amount, u"P", 0, false); }
QString formatPhpWhole(double amount) { return formatMoney(amount, u"PHP ", 0, false); }

QString formatCompactPeso(double amount) {
    static const QString peso = QStringLiteral("₱");
    if (!std::isfinite(amount)) return formatMoney(amount, peso, 0, false);
    // Under 1,000 after rounding: whole pesos; from there the compact number with its suffix.
    if (std::fabs(std::round(amount)) < 1000) return formatMoney(amount, peso, 0, false);
    const QString number = formatCompactNumber(std::fabs(amount));
    return (amount < 0 ? QStringLiteral("-") : QString()) + peso + number;
}

QString formatCompactNumber(double value) {
    if (!std::isfinite(value)) return nonFinite(value);
    if (value == 0) return QStringLiteral("0");
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);

    // Three significant digits: magnitude ~ mantissa * 10^(exponent - 2), mantissa in [100, 999].
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    auto mantissaFor = [magnitude](int e) {
        const int shift = 2 - e;
        // Two steps keep the scale factor finite for the smallest doubles.
        const double scaled = shift > 300 ? magnitude * 1e300 * std::pow(10.0, shift - 300)
                              : shift >= 0 ? magnitude * std::pow(10.0, shift)
                                           : magnitude / std::pow(10.0, -shift);
        return std::llround(scaled);
    };
    std::int64_t mantissa = mantissaFor(exponent);
    // log10 can land one off near powers of ten; rounding up can also reach the next power.
    if (mantissa < 100) mantissa = mantissaFor(--exponent);
    if (mantissa >= 1000) {
        mantissa = 100;
        ++exponent;
    }

    static const char* const suffixes[] = {"", "K", "M", "B", "T"};
    int group = exponent >= 3 ? exponent / 3 : 0;
    if (group > 4) group = 4;
    const QString text = scaledDigits(mantissa, exponent - 2 - 3 * group) + QLatin1String(suffixes[group]);
    return negative ? QStringLiteral("-") + text : text;
}

QString formatMonthDay(const QDate& day) {
    if (!day.isValid()) return {};
    return usEnglish().toString(day, QStringLiteral("MMM d"));
}

QString formatMonthDayYear(const QDate& day) {
    if (!day.isValid()) return {};
    return usEnglish().toString(day, QStringLiteral("MMM d, yyyy"));
}

QString formatMonthDayYearTime(const QDateTime& at) {
    if (!at.isValid()) return {};
    return usEnglish().toString(at.toLocalTime(), QStringLiteral("MMM d, yyyy h:mm AP"));
}

}  // namespace pennawick
