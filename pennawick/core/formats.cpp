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

}  // namespace

QString formatPeso(double amount) {
    static const QString peso = QStringLiteral("₱");
    if (!std::isfinite(amount)) {
        return amount < 0 ? QStringLiteral("-") + peso + nonFinite(-amount) : peso + nonFinite(amount);
    }
    const double magnitude = std::fabs(amount);
    QString whole;
    QString cents;
    bool zero = false;
    if (magnitude < 9.0e15) {
        const std::int64_t total = std::llround(magnitude * 100.0);
        whole = QString::number(total / 100);
        cents = QStringLiteral("%1").arg(total % 100, 2, 10, QLatin1Char('0'));
        zero = total == 0;
    } else {
        // Beyond exact cents in a double; the digits of the value itself are all there is.
        const QString text = QString::number(magnitude, 'f', 2);
        whole = text.left(text.size() - 3);
        cents = text.right(2);
    }
    // An amount that rounds to no cents shows no sign.
    const QString sign = amount < 0 && !zero ? QStringLiteral("-") : QString();
    return sign + peso + groupThousands(whole) + QLatin1Char('.') + cents;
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

}  // namespace pennawick
