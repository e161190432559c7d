#pragma once
// The ticket on-login script: the template "assets/voucherType_Ticket2.txt" with its vendo key,
// amount and validity lines filled in. Pure text functions, shared by the hotspot profiles page and
// the script page.
//
// The patterns follow ECMAScript regular expressions (the template's format was defined with them):
// `\s` is ECMAScript's white space (line feeds and the Unicode spaces, not PCRE's set), and `^`/`$`
// of the line steps match at every line start and end. Each step replaces its leftmost match only.
// The result has CR LF line ends only.
//
// Every step matches against the template's own text: the lines they write carry a placeholder for
// the key, the amount and the validity, and the values are put in once all steps are done, in one
// pass. So nothing a value holds (a line break, "local amt 5", a header) is ever matched as a line.
//
// The key is escaped for a RouterOS string (see escapeRouterOsString), so it cannot end its string
// or its line on the router.
#include <QString>

namespace pennawick::ticket_script {

// The units of a validity input ("minutes", "hours", "days").
inline constexpr const char* kMinutes = "minutes";
inline constexpr const char* kHours = "hours";
inline constexpr const char* kDays = "days";

// The text as the inside of a RouterOS string: backslashes doubled, `"` and `$` preceded by a
// backslash (RouterOS expands `$` inside strings, so `$1` is written `\$1`), CR, LF and tab as `\r`,
// `\n` and `\t`, and every other control character as its UTF-8 bytes in `\XX` form (capital hex),
// so the string never holds a raw line break or control byte.
QString escapeRouterOsString(const QString& text);

// No decimals for a whole amount, else two: 10 -> "10", 10.5 -> "10.50".
QString formatAmountForScript(double amount);

// The amount line's value: a whole amount as a bare RouterOS number ("20"), any other in quotes
// ("\"12.50\""). RouterOS numbers are whole: a bare 12.50 would read as an IP address.
QString amountForScriptLine(double amount);

// Whether a price the forms accept also holds on the router: the amount written by
// formatAmountForScript must not read "0.00" (0.001), and its whole part must fit a RouterOS number
// (a signed 64-bit integer, so below 2^63). Both are false for a price that is no finite number.
bool amountShowsInScript(double amount);
bool amountFitsRouterOs(double amount);

// Whether a validity of `number` units (as validityToRouterOsTime names them) fits a RouterOS time:
// its seconds must fit a signed 64-bit integer, as the profile reader counts them.
bool validityFitsRouterOs(const QString& unit, qint64 number);

// The number followed by "m" for "minutes", "h" for "hours", anything else "d": 90 minutes -> "90m".
QString validityToRouterOsTime(const QString& unit, qint64 number);

// A whole decimal number such as a validity field holds (an optional sign, then digits, blanks
// around ignored), or 0 when the text is not one or does not fit 64 bits.
qint64 parseWholeNumber(const QString& text);

// The script page's variant: any amount, the chosen vendo's key.
QString renderVoucherTypeScript(const QString& templateText, const QString& validity, const QString& vendoKey,
                                double amount);

// The hotspot profiles page's variant: the profile's own key and price (0 for a new profile), and
// blank lines kept around the filled block. The price is written as the script page writes it.
QString buildTicketScript(const QString& templateText, const QString& validity, const QString& vendoKey,
                          double amount = 0);

}  // namespace pennawick::ticket_script
