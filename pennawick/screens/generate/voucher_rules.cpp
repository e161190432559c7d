#include "screens/generate/voucher_rules.h"

#include <array>
#include <cmath>
#include <limits>

namespace pennawick::voucher_rules {

int columnsForWidth(double width) {
    if (width > 900) return 4;
    if (width > 600) return 3;
    return 2;
}

QString formatDuration(qint64 seconds) {
    // A negative duration (never stored from the dialog) keeps its sign in front: "-05:30".
    if (seconds < 0) {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        return QStringLiteral("-") + formatDuration(seconds < -kMax ? kMax : -seconds);
    }
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString defaultComment(const VoucherButtonModel& button) {
    const qint64 expiryMinutes = button.expirySeconds() / 60;
    // A price that is not a finite number is never stored; one read from elsewhere counts as 0.
    double whole = std::isfinite(button.amount()) ? std::trunc(button.amount()) : 0.0;
    if (whole == 0) whole = 0;  // no "-0"
    return QString::number(expiryMinutes) + QStringLiteral("m,") + QString::number(whole, 'f', 0) +
           QStringLiteral(",0,voucher");
}

namespace {
struct Gradient {
    QRgb start;
    QRgb end;
};
constexpr std::array<Gradient, kPaletteSize> kPalette{{
    {0xFF2563EB, 0xFF06B6D4},  // blue to cyan
    {0xFF7C3AED, 0xFFC026D3},  // violet to fuchsia
    {0xFF059669, 0xFF10B981},  // green to emerald
    {0xFFEA580C, 0xFFF59E0B},  // orange to amber
    {0xFFDB2777, 0xFFF43F5E},  // pink to rose
    {0xFF0D9488, 0xFF22D3EE},  // teal to light cyan
    {0xFF4F46E5, 0xFF818CF8},  // indigo
    {0xFFDC2626, 0xFFF97316},  // red to orange
}};
}  // namespace

int paletteIndex(qint64 n) {
    const qint64 r = n % kPaletteSize;
    return static_cast<int>(r < 0 ? r + kPaletteSize : r);
}

QColor paletteStart(qint64 n) { return QColor::fromRgba(kPalette[paletteIndex(n)].start); }
QColor paletteEnd(qint64 n) { return QColor::fromRgba(kPalette[paletteIndex(n)].end); }

QString profileText(const QString& profile) {
    return profile.trimmed().isEmpty() ? QStringLiteral("default") : profile;
}

}  // namespace pennawick::voucher_rules
