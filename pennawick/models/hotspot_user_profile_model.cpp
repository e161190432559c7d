#include "models/hotspot_user_profile_model.h"

#include <QRegularExpression>

#include <cmath>

namespace pennawick {

namespace {

// Case-insensitive; "^" anchors at the start of the whole text only. \s follows Unicode, so a
// no-break space pasted into a script still counts as a blank.
QRegularExpression _pattern(const char* source) {
    return QRegularExpression(QString::fromLatin1(source), QRegularExpression::CaseInsensitiveOption |
                                                               QRegularExpression::UseUnicodePropertiesOption);
}

// Group 1 of the first match, or a null text when there is none.
QString _firstGroup(const QRegularExpression& re, const QString& text) {
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool _hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The comma form "validity,price" is for one-line comments, never for scripts.
bool _csvCandidate(const QString& trimmed) {
    return !_hasLineBreak(trimmed) && !trimmed.toLower().contains(QStringLiteral("local"));
}

QString _extractCsvValidity(const QString& text) {
    const QString t = text.trimmed();
    if (!_csvCandidate(t)) return QString();
    const QStringList parts = t.split(QLatin1Char(','));
    if (parts.size() <= 1) return QString();
    return parts.first().trimmed();
}

double _extractCsvAmount(const QString& text) {
    const QString t = text.trimmed();
    if (!_csvCandidate(t)) return 0.0;
    const QStringList parts = t.split(QLatin1Char(','));
    if (parts.size() <= 1) return 0.0;
    return HotspotUserProfileModel::parseAmountText(parts.at(1));
}

// The digits the patterns capture always form a decimal number.
double _number(const QString& digits) { return digits.toDouble(); }

int _hexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    return -1;
}

// The inside of a RouterOS string as the router reads it: the escapes the ticket script writes
// (\" \\ \$ \r \n \t and \XX bytes in capital hex) and the router's other ones (\? \_ \a \b \f \v).
// An escape RouterOS does not know stays as written.
QString _decodeRouterOsString(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            bytes += QString(c).toUtf8();
            continue;
        }
        const QChar next = text.at(i + 1);
        const int high = _hexDigit(next);
        const int low = i + 2 < text.size() ? _hexDigit(text.at(i + 2)) : -1;
        if (high >= 0 && low >= 0) {
            bytes += char(high * 16 + low);
            i += 2;
            continue;
        }
        char decoded = 0;
        switch (next.unicode()) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '$': decoded = '$'; break;
        case '?': decoded = '?'; break;
        case '_': decoded = ' '; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'a': decoded = '\a'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'v': decoded = '\v'; break;
        default: break;
        }
        if (decoded == 0) {
            bytes += '\\';
            continue;
        }
        bytes += decoded;
        ++i;
    }
    return QString::fromUtf8(bytes);
}

}  // namespace

HotspotUserProfileModel HotspotUserProfileModel::fromMap(const Row& row) {
    const QString comment = row.value(QStringLiteral("comment"));
    const QString onLogin = row.value(QStringLiteral("on-login"));
    HotspotUserProfileModel p;
    p.m_id = row.value(QStringLiteral(".id"));
    p.m_name = row.value(QStringLiteral("name"));
    p.m_rateLimit = row.value(QStringLiteral("rate-limit"));
    p.m_validity = extractValidity(comment);
    if (p.m_validity.isEmpty()) p.m_validity = extractValidity(onLogin);
    p.m_amount = extractAmount(comment);
    if (!(p.m_amount > 0)) p.m_amount = extractAmount(onLogin);
    p.m_vendoKey = extractVendoKey(onLogin);
    return p;
}

QString HotspotUserProfileModel::extractValidity(const QString& text) {
    static const QRegularExpression keyed = _pattern(R"re(val\s*[:=]\s*([^|,\s;]+))re");
    static const QRegularExpression localQuoted = _pattern(R"re((?:^|[^a-z0-9_]):?local\s+val\s+"([^"]*)")re");
    static const QRegularExpression localBare = _pattern(R"re((?:^|[^a-z0-9_]):?local\s+val\s+([^\s;"\r\n]+))re");

    if (const auto m = keyed.match(text); m.hasMatch()) return m.captured(1).trimmed();
    const QString csv = _extractCsvValidity(text);
    if (!csv.isEmpty()) return csv;
    if (const auto m = localQuoted.match(text); m.hasMatch()) return m.captured(1).trimmed();
    if (const auto m = localBare.match(text); m.hasMatch()) return m.captured(1).trimmed();
    return QString();
}

double HotspotUserProfileModel::extractAmount(const QString& text) {
    static const QRegularExpression keyed = _pattern(R"re(amt\s*[:=]\s*(?:php|p)?\s*([0-9]+(?:\.[0-9]+)?))re");
    static const QRegularExpression local =
        _pattern(R"re((?:^|[^a-z0-9_]):?local\s+amt\s+"?\s*(?:php|p)?\s*([0-9]+(?:\.[0-9]+)?))re");
    static const QRegularExpression set =
        _pattern(R"re((?:^|[^a-z0-9_]):?set\s+amt\s+"?\s*(?:php|p)?\s*([0-9]+(?:\.[0-9]+)?))re");

    if (const auto m = keyed.match(text); m.hasMatch()) return _number(m.captured(1));
    const double csv = _extractCsvAmount(text);
    if (csv > 0) return csv;
    if (const auto m = local.match(text); m.hasMatch()) return _number(m.captured(1));
    if (const auto m = set.match(text); m.hasMatch()) return _number(m.captured(1));
    return 0.0;
}

double HotspotUserProfileModel::parseAmountText(const QString& text) {
    static const QRegularExpression php = _pattern(R"re(^php\s*)re");
    static const QRegularExpression p = _pattern(R"re(^p\s*)re");
    QString t = text.trimmed();
    t.remove(QLatin1Char(','));
    t.remove(php);
    t.remove(p);
    bool ok = false;
    const double d = t.toDouble(&ok);
    // "inf" and "nan" parse as doubles but are no price.
    return ok && std::isfinite(d) ? d : 0.0;
}

QString HotspotUserProfileModel::extractVendoKey(const QString& onLogin) {
    // A quote after a backslash stays inside the string, as on the router.
    static const QRegularExpression quoted =
        _pattern(R"re((?:^|[^a-z0-9_]):?local\s+iVendoKey\s+"((?:[^"\\]|\\[\s\S])*)")re");
    static const QRegularExpression bare = _pattern(R"re((?:^|[^a-z0-9_]):?local\s+iVendoKey\s+([^\s;"\r\n]+))re");

    QString raw;
    bool isString = false;
    if (const auto m = quoted.match(onLogin); m.hasMatch()) {
        raw = m.captured(1);
        isString = true;
    } else {
        raw = _firstGroup(bare, onLogin);
    }
    // A value that begins with "$" reads a script variable; an escaped "\$" is the character.
    if (raw.trimmed().startsWith(QLatin1Char('$'))) return QString();
    const QString key = (isString ? _decodeRouterOsString(raw) : raw).trimmed();
    const QString lower = key.toLower();
    // The template's placeholder or a null is no key.
    if (key.isEmpty() || lower == QStringLiteral("null") || lower == QStringLiteral("vendokey_here")) return QString();
    return key;
}

bool HotspotUserProfileModel::isDefault() const {
    return m_name.trimmed().toLower() == QStringLiteral("default");
}

}  // namespace pennawick
