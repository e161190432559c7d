/*
 * Fills the ticket script template with a vendo key, an amount and a validity, and provides the
 * escaping and amount and validity checks used around it. ecmaPattern translates each
 * ECMAScript-style pattern to PCRE once, and the result is kept in a function-local static inside
 * render. render normalises line ends, reserves three private-use code points as slots, and
 * rewrites the key, amount and validity lines and the header-to-marker block using those slots.
 * Only at the end does it swap the slots for the values while turning every LF into CR LF. The two
 * public render entry points differ only in the profile flag.
 */
#include "services/ticket_script.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace pennawick::ticket_script {

namespace {

// ECMAScript's WhiteSpace and LineTerminator code points (Zs as of Unicode 15), as a class body.
const QString kSpaceClassBody = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
// ECMAScript's multi-line anchors: at the text's ends or beside LF, CR, U+2028 or U+2029.
const QString kLineStart = QStringLiteral("(?<![^\\n\\r\\x{2028}\\x{2029}])");
const QString kLineEnd = QStringLiteral("(?![^\\n\\r\\x{2028}\\x{2029}])");

// Writes an ECMAScript pattern for PCRE: `\s` becomes ECMAScript's set, and with `multiline` the
// anchors `^` and `$` (outside classes) become line anchors.
QRegularExpression ecmaPattern(const QString& source, bool multiline) {
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == QLatin1Char('\\') && i + 1 < source.size()) {
            const QChar next = source.at(++i);
            if (next == QLatin1Char('s')) {
                // Inside a class the set's body is spliced into the existing brackets; outside a
                // class it needs brackets of its own.
                out += inClass ? kSpaceClassBody : QLatin1Char('[') + kSpaceClassBody + QLatin1Char(']');
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (inClass) {
            // Only an unescaped `]` closes the class, because escaped ones were already consumed
            // by the escape branch above.
            if (c == QLatin1Char(']')) inClass = false;
            out += c;
            continue;
        }
        if (c == QLatin1Char('[')) {
            inClass = true;
            out += c;
            // A leading "^" or "]" belongs to the class.
            if (i + 1 < source.size() && source.at(i + 1) == QLatin1Char('^')) out += source.at(++i);
            continue;
        }
        if (multiline && c == QLatin1Char('^')) {
            out += kLineStart;
        } else if (multiline && c == QLatin1Char('$')) {
            out += kLineEnd;
        } else {
            out += c;
        }
    }
    QRegularExpression re(out);
    // The assert fires only in debug builds; in release an invalid pattern yields an expression
    // whose matches never succeed.
    Q_ASSERT(re.isValid());
    return re;
}

// Replaces the leftmost match by `replacement`, inserted as it is.
void replaceFirst(QString& text, const QRegularExpression& re, const QString& replacement) {
    const QRegularExpressionMatch m = re.match(text);
    // Without a match the text is left unchanged, and later lines that would also match stay as
    // written.
    if (m.hasMatch()) text.replace(m.capturedStart(), m.capturedLength(), replacement);
}

// Nothing inside is escaped; callers pass a slot character, a formatted number or text captured by
// `[^"]*`, none of which holds a quote.
QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Always written back, even when the template's header lacked the optional `vendokey,` that the
// block and headerGap patterns accept.
const QString kHeader = QStringLiteral("# set vendokey, voucher amount and validity");
const QString kMarker = QStringLiteral("# ===== Do not modify beyond this line =====");

// Three code points the template does not hold, standing for the key, the amount and the validity
// while the steps run; none when the template holds every private-use character.
std::optional<std::array<QChar, 3>> placeholders(const QString& text) {
    std::array<QChar, 3> out{};
    std::size_t found = 0;
    // Takes the first three absent code points in ascending order: a template holding only U+E000
    // gets U+E001, U+E002 and U+E003. Because the template lacks them, the final pass cannot
    // mistake a template character for a slot.
    for (char16_t c = 0xE000; c <= 0xF8FF && found < out.size(); ++c) {
        if (!text.contains(QChar(c))) out[found++] = QChar(c);
    }
    if (found < out.size()) return std::nullopt;
    return out;
}

QString render(const QString& templateText, const QString& key, const QString& amount, const QString& validity,
               bool profileVariant) {
    static const QRegularExpression quotedKeyLine =
        ecmaPattern(QStringLiteral(R"re(^\s*:?\s*local\s+iVendoKey\s+"[^"]*"\s*$)re"), true);
    static const QRegularExpression bareKeyLine =
        ecmaPattern(QStringLiteral(R"re(^\s*:?\s*local\s+iVendoKey\s+[^\s;"\r\n]+\s*$)re"), true);
    static const QRegularExpression amountLine =
        ecmaPattern(QStringLiteral(R"re(^\s*local\s+amt\s+[0-9]+(?:\.[0-9]+)?\s*$)re"), true);
    static const QRegularExpression validityLine =
        ecmaPattern(QStringLiteral(R"re(^\s*local\s+val\s+"[^"]*"\s*$)re"), true);
    static const QRegularExpression block = ecmaPattern(
        QStringLiteral(R"re(# set (?:vendokey,\s*)?voucher amount and validity\s*(?:local iVendoKey [^\n]*\s*)?)re"
                       R"re(local amt [^\n]*\s*local val "[^"]*"\s*# ===== Do not modify beyond this line =====)re"),
        false);
    static const QRegularExpression headerGap = ecmaPattern(
        QStringLiteral(R"re(# set (?:vendokey,\s*)?voucher amount and validity\s*\n*\s*local iVendoKey)re"), false);
    static const QRegularExpression markerGap =
        ecmaPattern(QStringLiteral(R"re(local val "([^"]*)"\s*\n*\s*# ===== Do not modify)re"), false);

    QString text = templateText;
    // CR LF is folded first so that it becomes one LF, not two; any lone CR left becomes LF too,
    // so the steps below see only LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const auto held = placeholders(text);
    // Not a template of ours; its lines stay as they are.
    if (!held) return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const auto [keySlot, amountSlot, validitySlot] = *held;

    const QString keyLine = QStringLiteral("local iVendoKey ") + quoted(keySlot);
    const QString amtLine = QStringLiteral("local amt ") + amountSlot;
    const QString valLine = QStringLiteral("local val ") + quoted(validitySlot);

    replaceFirst(text, quotedKeyLine, keyLine);
    // The bare-key pattern cannot match the line the quoted step just wrote, because its value
    // class excludes the quote. Running both steps rewrites a template whose key is quoted as well
    // as one whose key is bare.
    replaceFirst(text, bareKeyLine, keyLine);
    // Only a plain number such as 5 or 12.50 matches here. A quoted amount is left to the block
    // step, whose `local amt [^\n]*` accepts any value.
    replaceFirst(text, amountLine, amtLine);
    replaceFirst(text, validityLine, valLine);
    // Runs after the line steps so that it matches the slot lines they wrote. It rewrites header
    // through marker in one fixed shape and inserts a key line where the template had none. It
    // needs the val line quoted and followed by the marker.
    replaceFirst(text, block,
                 QStringList{kHeader, QString(), keyLine, amtLine, valLine, QString(), kMarker}.join(QLatin1Char('\n')));
    // These two steps only set blank lines, one between header and key line and one between val
    // line and marker. They change the text only where the block step found no match, since that
    // step already writes this spacing.
    if (profileVariant) {
        replaceFirst(text, headerGap, kHeader + QStringLiteral("\n\nlocal iVendoKey"));
        const QRegularExpressionMatch m = markerGap.match(text);
        if (m.hasMatch()) {
            // captured(1) carries the val line's own quoted value, normally the validity slot,
            // into the rewritten line.
            text.replace(m.capturedStart(), m.capturedLength(),
                         QStringLiteral("local val ") + quoted(m.captured(1)) + QStringLiteral("\n\n# ===== Do not modify"));
        }
    }

    // Line ends and values in one pass; what a value holds is copied, never read again.
    QString out;
    out.reserve(text.size() + 64);
    for (const QChar c : std::as_const(text)) {
        // Each slot is a single UTF-16 unit, so comparing QChars is enough. A key holding a line
        // feed already arrives escaped as backslash-n, and it is copied without being scanned.
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\r\n");
        else if (c == keySlot)
            out += key;
        else if (c == amountSlot)
            out += amount;
        else if (c == validitySlot)
            out += validity;
        else
            out += c;
    }
    return out;
}

}  // namespace

QString escapeRouterOsString(const QString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() + 8);
    // Each character is mapped on its own, so the backslashes added here are never escaped again:
    // `say "hi" $x` becomes `say \"hi\" \$x`.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('$'))
            out += QStringLiteral("\\$");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control) {
            // C0, DEL and C1: the bytes RouterOS would hold, written as hex escapes.
            for (const char byte : QString(c).toUtf8()) {
                // The high nibble picks the first hex digit and the low nibble the second. BEL
                // (U+0007) gives \07, and U+0085, encoded as C2 85, gives \C2\85.
                const auto b = static_cast<unsigned char>(byte);
                out += QLatin1Char('\\');
                out += QLatin1Char(kHex[b >> 4]);
                out += QLatin1Char(kHex[b & 0xF]);
            }
        } else
            out += c;
    }
    return out;
}

QString formatAmountForScript(double amount) {
    // fmod keeps the sign, so -3.0 also counts as whole and gives "-3". Examples: 7.0 gives "7",
    // 2.5 gives "2.50" and 0.001 gives "0.00".
    return std::fmod(amount, 1.0) == 0.0 ? QString::number(amount, 'f', 0) : QString::number(amount, 'f', 2);
}

QString amountForScriptLine(double amount) {
    const QString text = formatAmountForScript(amount);
    // The check is on the written text rather than the double, so quotes appear exactly when two
    // decimals were written: 20.0 gives 20, and 12.5 gives "12.50" in quotes.
    return text.contains(QLatin1Char('.')) ? quoted(text) : text;
}

bool amountShowsInScript(double amount) {
    if (!std::isfinite(amount)) return false;
    // Zero itself passes. Any other amount must survive two-decimal rounding, so 0.001 and -0.001
    // (written "0.00" and "-0.00") fail, while 0.01 passes.
    return amount == 0 || formatAmountForScript(amount).toDouble() != 0;
}

bool amountFitsRouterOs(double amount) {
    // 2^63 is exact as a double; every double below it has a whole part that fits.
    constexpr double kLimit = 9223372036854775808.0;
    // isfinite rejects NaN and the infinities before the comparisons, and both bounds are strict.
    return std::isfinite(amount) && amount < kLimit && amount > -kLimit;
}

bool validityFitsRouterOs(const QString& unit, qint64 number) {
    // Any unit other than minutes or hours, kDays included, counts 86400 seconds per unit.
    qint64 perUnit = 86400;
    if (unit == QLatin1String(kMinutes))
        perUnit = 60;
    else if (unit == QLatin1String(kHours))
        perUnit = 3600;
    qint64 seconds = 0;
    // The GCC/Clang builtin reports whether number times perUnit overflows qint64, and the product
    // is discarded. For days, 106751991167300 fits and 106751991167301 does not.
    return !__builtin_mul_overflow(number, perUnit, &seconds);
}

QString validityToRouterOsTime(const QString& unit, qint64 number) {
    const QString n = QString::number(number);
    if (unit == QLatin1String(kMinutes)) return n + QLatin1Char('m');
    if (unit == QLatin1String(kHours)) return n + QLatin1Char('h');
    // Matches the unit rule of validityFitsRouterOs: an unrecognised unit falls through to days,
    // so "weeks" with 2 gives "2d".
    return n + QLatin1Char('d');
}

qint64 parseWholeNumber(const QString& text) {
    // anchoredPattern requires the whole trimmed text to match, so "12abc", "1.5" and the empty
    // text give 0.
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch()) return 0;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // Twenty nines pass the pattern but overflow qint64; toLongLong then reports failure, and the
    // result is the same 0 as for text that is no number.
    return ok ? n : 0;
}

QString renderVoucherTypeScript(const QString& templateText, const QString& validity, const QString& vendoKey,
                                double amount) {
    // The key is escaped and the amount preformatted before render, while validity is passed
    // through unchanged; render only substitutes them.
    return render(templateText, escapeRouterOsString(vendoKey), amountForScriptLine(amount), validity, false);
}

QString buildTicketScript(const QString& templateText, const QString& validity, const QString& vendoKey,
                          double amount) {
    // Takes the same inputs as renderVoucherTypeScript; only the profile flag differs, adding the
    // blank-line steps around the block.
    return render(templateText, escapeRouterOsString(vendoKey), amountForScriptLine(amount), validity, true);
}

}  // namespace pennawick::ticket_script
