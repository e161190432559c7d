#include "core/errors.h"

namespace pennawick {

Error::Error(QString message) : m_message(std::move(message)) {}

const char* Error::what() const noexcept {
    m_what = text().toUtf8();
    return m_what.constData();
}

QString AppException::text() const { return QStringLiteral("Exception: ") + message(); }
QString StateError::text() const { return QStringLiteral("Bad state: ") + message(); }
QString FormatException::text() const { return QStringLiteral("FormatException: ") + message(); }
QString SocketException::text() const { return QStringLiteral("SocketException: ") + message(); }
QString TypeError::text() const { return message(); }

TimeoutException::TimeoutException(std::chrono::microseconds limit, QString message)
    : Error(std::move(message)), m_limit(limit) {}

QString TimeoutException::text() const {
    QString out = QStringLiteral("TimeoutException after ") + formatDuration(m_limit);
    if (!message().isNull()) out += QStringLiteral(": ") + message();
    return out;
}

QString formatDuration(std::chrono::microseconds d) {
    qint64 us = d.count();
    const bool negative = us < 0;
    // Negate through unsigned so the most negative value does not overflow.
    quint64 u = negative ? 0 - static_cast<quint64>(us) : static_cast<quint64>(us);
    const quint64 micros = u % 1000000;
    u /= 1000000;
    const quint64 seconds = u % 60;
    u /= 60;
    const quint64 minutes = u % 60;
    const quint64 hours = u / 60;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

QString errorText(const std::exception& e) {
    if (auto own = dynamic_cast<const Error*>(&e)) return own->text();
    return QString::fromUtf8(e.what());
}

QString errorText(const std::exception_ptr& e) {
    if (!e) return QString();
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString withoutExceptionPrefix(const QString& text) {
    static const QString prefix = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(prefix);
    if (at < 0) return text;
    QString out = text;
    out.remove(at, prefix.size());
    return out;
}

}  // namespace pennawick
