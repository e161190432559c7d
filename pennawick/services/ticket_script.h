#pragma once
// The ticket on-login script: the template "assets/voucherType_Ticket2.txt" with its vendo key,
// amount and validity lines filled in. Pure text functions, shared by the hotspot profiles page and
// the script page.
//
// The patterns follow ECMAScript regular expressions (the template's format was defined with them):
// `\s` is ECMAScript's white space (line feeds and the Unicode spaces, not PCRE's set), and `^`/`$`
// of the line steps match at every line start and end. Each step replaces its leftmost match only,
// and the inserted text is literal. The result has CR LF line ends only.
//
// The key is escaped for a RouterOS string: backslashes doubled first, then every `"` and every `$`
// preceded by a backslash. RouterOS expands `$` inside a string, so a key holding `$1` is written
// `\$1` (the template format itself wrote it unchanged, which would read a variable on the router).
#include <QString>

namespace pennawick::ticket_script {

// The units of a validity input ("minutes", "hours", "days").
inline constexpr const char* kMinutes = "minutes";
inline constexpr const char* kHours = "hours";
inline constexpr const char* kDays = "days";

QString escapeRouterOsString(const QString& text);

// No decimals for a whole amount, else two: 10 -> "10", 10.5 -> "10.50".
QString formatAmountForScript(double amount);

// The amount written by the hotspot profiles page: always "0".
QString formatAmountForStorage();

// The number followed by "m" for "minutes", "h" for "hours", anything else "d": 90 minutes -> "90m".
QString validityToRouterOsTime(const QString& unit, qint64 number);

// A whole decimal number such as a validity field holds (an optional sign, then digits, blanks
// around ignored), or 0 when the text is not one or does not fit 64 bits.
qint64 parseWholeNumber(const QString& text);

// The script page's variant: any amount, the chosen vendo's key.
QString renderVoucherTypeScript(const QString& templateText, const QString& validity, const QString& vendoKey,
                                double amount);

// The hotspot profiles page's variant: amount "0", the profile's own key, and blank lines kept
// around the filled block.
QString buildTicketScript(const QString& templateText, const QString& validity, const QString& vendoKey);

}  // namespace pennawick::ticket_script
