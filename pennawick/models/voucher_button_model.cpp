/*
 * Reads voucher buttons from two map layouts and writes only the newer one. Durations are held as
 * microseconds, so each count is range-checked before conversion: seconds out of range throw,
 * while minutes from legacy expiry text fall to zero. A map read in the old layout and written by
 * toMap comes back with validitySeconds and expirySeconds.
 */
#include "models/voucher_button_model.h"

#include "core/value_read.h"

#include <cmath>
#include <limits>

namespace pennawick {

namespace {

using std::chrono::duration_cast;
using Seconds = std::chrono::seconds;

// The largest seconds count whose microsecond form fits a qint64: 9223372036854.
constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000000;

// Seconds beyond what a duration can hold would wrap silently, so they fail like any other bad value.
VoucherButtonModel::Duration _seconds(const QString& key, qint64 s) {
    // For example, 10000000000000 seconds exceeds the limit and throws with the key and value.
    if (s > kMaxSeconds || s < -kMaxSeconds)
        read::throwTypeError(key, QStringLiteral("a number of seconds within ±%1").arg(kMaxSeconds), Value(s));
    return Seconds(s);
}

VoucherButtonModel::Duration _minutes(qint64 m) {
    // Out-of-range minutes give zero instead of an error, like any unreadable legacy text.
    if (m > kMaxSeconds / 60 || m < -kMaxSeconds / 60) return VoucherButtonModel::Duration(0);
    return std::chrono::minutes(m);
}

}  // namespace

VoucherButtonModel VoucherButtonModel::fromMap(const QString& buttonId, const ValueMap& m) {
    const QString validityKey = QStringLiteral("validitySeconds");
    const QString uptimeKey = QStringLiteral("uptimeSeconds");
    const QString expiryKey = QStringLiteral("expirySeconds");

    // The new key wins whenever it is present, and then must hold an integer; otherwise the old
    // uptimeSeconds is read.
    const Duration validity = m.contains(validityKey)
                                  ? _seconds(validityKey, read::strictIntRequired(m, validityKey))
                                  : _seconds(uptimeKey, read::strictInt(m, uptimeKey));
    Duration expiry{0};
    if (m.contains(expiryKey)) {
        expiry = _seconds(expiryKey, read::strictIntRequired(m, expiryKey));
    } else {
        const Value legacy = m.value(QStringLiteral("expiry"));
        // A null expiry sends the read to the label instead, so a label of "45m" gives 45 minutes.
        const QString textKey = legacy.isNull() ? QStringLiteral("label") : QStringLiteral("expiry");
        expiry = parseLegacyExpiry(read::strictText(m, textKey));
    }
    return VoucherButtonModel(buttonId, validity, expiry, read::numberAsDouble(m, QStringLiteral("amount")),
                              read::strictText(m, QStringLiteral("profile"), QStringLiteral("default")),
                              read::strictInt(m, QStringLiteral("order")));
}

ValueMap VoucherButtonModel::toMap() const {
    return ValueMap{
        {QStringLiteral("validitySeconds"), validitySeconds()},
        {QStringLiteral("expirySeconds"), expirySeconds()},
        {QStringLiteral("amount"), m_amount},
        {QStringLiteral("profile"), m_profile},
        {QStringLiteral("order"), m_order},
    };
}

VoucherButtonModel::Duration VoucherButtonModel::parseLegacyExpiry(const QString& text) {
    if (text.isEmpty()) return Duration(0);
    if (text.endsWith(QLatin1Char('m'))) {
        QString rest = text;
        rest.remove(QLatin1Char('m'));
        bool ok = false;
        const qint64 minutes = rest.toLongLong(&ok);
        return _minutes(ok ? minutes : 0);
    }
    if (text.endsWith(QLatin1Char('h'))) {
        QString rest = text;
        rest.remove(QLatin1Char('h'));
        bool ok = false;
        const double hours = rest.toDouble(&ok);
        // For "1.5h" this is 90 minutes; "0.01h" truncates to 0.
        const double minutes = std::trunc((ok ? hours : 0.0) * 60);
        // Checked before the cast, because converting a non-finite or too large double to qint64
        // is undefined.
        if (!std::isfinite(minutes) || std::fabs(minutes) > static_cast<double>(kMaxSeconds / 60)) return Duration(0);
        return _minutes(static_cast<qint64>(minutes));
    }
    // Any other suffix, such as "2d", gives zero.
    return Duration(0);
}

qint64 VoucherButtonModel::validitySeconds() const { return duration_cast<Seconds>(m_validity).count(); }
qint64 VoucherButtonModel::expirySeconds() const { return duration_cast<Seconds>(m_expiry).count(); }

QString VoucherButtonModel::validityFormatted() const {
    const qint64 s = validitySeconds();
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // For 90061 seconds: 90061 / 3600 is 25, 1501 % 60 is 1, and 90061 % 60 is 1.
    return two(s / 3600) + QLatin1Char(':') + two((s / 60) % 60) + QLatin1Char(':') + two(s % 60);
}

}  // namespace pennawick
