#include "models/app_settings_model.h"

#include "core/value_read.h"

#include <QRegularExpression>

namespace pennawick {

namespace {

// The range of moments a document time may hold, as for millisecond times.
constexpr qint64 kMaxMillis = 8640000000000000LL;

qint64 _floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// ISO years count a year 0 (1 BC); QDate goes from -1 straight to 1.
int _isoYearToQt(int y) { return y <= 0 ? y - 1 : y; }
int _qtYearToIso(int y) { return y < 0 ? y + 1 : y; }

// Four digits, or a sign and six digits outside 0..9999 (a negative four-digit year keeps its "-").
QString _isoYear(int y) {
    const int a = y < 0 ? -y : y;
    const QString sign = y < 0 ? QStringLiteral("-") : a > 9999 ? QStringLiteral("+") : QString();
    return sign + QStringLiteral("%1").arg(a, a > 9999 ? 6 : 4, 10, QLatin1Char('0'));
}

QString _two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
QString _three(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

}  // namespace

std::optional<IsoDateTime> IsoDateTime::parse(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                         // date, basic or extended
        R"((?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"  // time, seconds and fraction optional
        R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));             // zone
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    auto num = [&](int group) { return m.captured(group).toInt(); };

    const QDate date(_isoYearToQt(num(1)), num(2), num(3));
    const int hour = num(4), minute = num(5), second = num(6);
    const QString fraction = m.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
    const int micro = fraction.toInt();
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QTime time(hour, minute, second, micro / 1000);

    const bool utc = !m.captured(8).isEmpty();
    qint64 ms = 0;
    if (utc) {
        int offsetMinutes = 0;
        if (!m.captured(9).isEmpty()) {
            const int oh = num(10), om = num(11);
            if (oh > 23 || om > 59) return std::nullopt;
            offsetMinutes = (oh * 60 + om) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        }
        ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(offsetMinutes) * 60000;
    } else {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid()) return std::nullopt;  // a local time skipped by a clock change
        ms = local.toMSecsSinceEpoch();
    }
    if (ms > kMaxMillis || ms < -kMaxMillis) return std::nullopt;
    return IsoDateTime(ms * 1000 + micro % 1000, utc);
}

QDateTime IsoDateTime::toDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(_floorDiv(m_micros, 1000), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString IsoDateTime::toString() const {
    const QDateTime dt = toDateTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int micro = static_cast<int>(m_micros - _floorDiv(m_micros, 1000) * 1000);
    QString out = _isoYear(_qtYearToIso(d.year())) + QLatin1Char('-') + _two(d.month()) + QLatin1Char('-') +
                  _two(d.day()) + QLatin1Char('T') + _two(t.hour()) + QLatin1Char(':') + _two(t.minute()) +
                  QLatin1Char(':') + _two(t.second()) + QLatin1Char('.') + _three(t.msec());
    if (micro != 0) out += _three(micro);
    if (m_utc) out += QLatin1Char('Z');
    return out;
}

AppSettingsModel::AppSettingsModel(QString prefix, qint64 codeLength, bool testMode, QString mikrotikHost,
                                   qint64 mikrotikPort, QString mikrotikUsername, QString mikrotikPassword,
                                   const Value& voucherCredentialMode, std::optional<IsoDateTime> lastResetVouchersAt)
    : m_prefix(std::move(prefix)), m_codeLength(codeLength), m_testMode(testMode),
      m_mikrotikHost(std::move(mikrotikHost)), m_mikrotikPort(mikrotikPort),
      m_mikrotikUsername(std::move(mikrotikUsername)), m_mikrotikPassword(std::move(mikrotikPassword)),
      m_voucherCredentialMode(normalizeVoucherCredentialMode(voucherCredentialMode)),
      m_lastResetVouchersAt(lastResetVouchersAt) {}

AppSettingsModel AppSettingsModel::fromMap(const ValueMap& m) {
    std::optional<IsoDateTime> lastReset;
    const QString lastResetText = read::strictText(m, QStringLiteral("lastResetVouchersAt"));
    if (!lastResetText.isNull()) lastReset = IsoDateTime::parse(lastResetText);
    return AppSettingsModel(read::strictText(m, QStringLiteral("prefix")),
                            read::strictInt(m, QStringLiteral("codeLength"), kDefaultCodeLength),
                            read::strictBool(m, QStringLiteral("testMode")),
                            read::strictText(m, QStringLiteral("mikrotikHost")),
                            read::strictInt(m, QStringLiteral("mikrotikPort"), kDefaultPort),
                            read::strictText(m, QStringLiteral("mikrotikUsername")),
                            read::strictText(m, QStringLiteral("mikrotikPassword")),
                            m.value(QStringLiteral("voucherCredentialMode")), lastReset);
}

ValueMap AppSettingsModel::toMap() const {
    const Value lastReset = m_lastResetVouchersAt ? Value(m_lastResetVouchersAt->toString()) : Value();
    return ValueMap{
        {QStringLiteral("prefix"), m_prefix},
        {QStringLiteral("codeLength"), m_codeLength},
        {QStringLiteral("testMode"), m_testMode},
        {QStringLiteral("mikrotikHost"), m_mikrotikHost},
        {QStringLiteral("mikrotikPort"), m_mikrotikPort},
        {QStringLiteral("mikrotikUsername"), m_mikrotikUsername},
        {QStringLiteral("mikrotikPassword"), m_mikrotikPassword},
        {QStringLiteral("voucherCredentialMode"), m_voucherCredentialMode},
        {QStringLiteral("lastResetVouchersAt"), lastReset},
    };
}

AppSettingsModel AppSettingsModel::copyWith(QString mikrotikHost, QString mikrotikPassword, qint64 mikrotikPort,
                                            QString mikrotikUsername, const Value& voucherCredentialMode,
                                            std::optional<qint64> codeLength, std::optional<QString> prefix) const {
    return AppSettingsModel(prefix ? *prefix : m_prefix, codeLength ? *codeLength : m_codeLength, false,
                            std::move(mikrotikHost), mikrotikPort, std::move(mikrotikUsername),
                            std::move(mikrotikPassword), voucherCredentialMode, m_lastResetVouchersAt);
}

QString AppSettingsModel::normalizeVoucherCredentialMode(const Value& mode) {
    static const QString username = QStringLiteral("username");
    return mode.textForm() == username ? username : QStringLiteral("usernamePassword");
}

}  // namespace pennawick
