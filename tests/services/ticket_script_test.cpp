// The ticket renderer: which template lines it fills, what it leaves, the line ends, the escaping,
// ECMAScript white space and line anchors where PCRE's defaults differ, and the shipped assets.
#include "services/ticket_script.h"

#include "models/hotspot_user_profile_model.h"
#include "support/test_support.h"
#include "theme/app_fonts.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace pennawick;
using namespace pennawick::ticket_script;

namespace {

enum class Variant { VoucherType, Profile };

struct RenderCase {
    const char* what;
    Variant variant;
    QString templateText;
    QString validity;
    QString key;
    double amount;  // the price written (the profile variant: the profile's own, 0 for a new one)
    QString expected;
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.what; }

const QString kMarker = QStringLiteral("# ===== Do not modify beyond this line =====");
const QString kFullHeader = QStringLiteral("# set vendokey, voucher amount and validity");

QString crlf(QString s) { return s.replace(QStringLiteral("\n"), QStringLiteral("\r\n")); }

const RenderCase kRenderCases[] = {
    {"line ends: CR LF, lone CR and lone LF all come out as CR LF", Variant::VoucherType,
     QStringLiteral("a\r\nb\rc\nd\r\n"), QStringLiteral("1d"), QStringLiteral("K"), 5,
     QStringLiteral("a\r\nb\r\nc\r\nd\r\n")},
    {"the three lines filled; the last line loses its final break", Variant::VoucherType,
     QStringLiteral("local iVendoKey \"OLD\"\r\nlocal amt 5\r\nlocal val \"1d\"\r\n"), QStringLiteral("3h"),
     QStringLiteral("ABC12"), 20,
     QStringLiteral("local iVendoKey \"ABC12\"\r\nlocal amt 20\r\nlocal val \"3h\"")},
    // RouterOS numbers are whole (a bare 12.50 reads as an IP address): the script gets the text.
    {"amount 12.5 is written with two decimals, in quotes", Variant::VoucherType, QStringLiteral("local amt 5\nnext"),
     QStringLiteral("1d"), QString(), 12.5, QStringLiteral("local amt \"12.50\"\r\nnext")},
    {"indented key line with a leading colon is written plain", Variant::VoucherType,
     QStringLiteral("top\n  \t:  local  iVendoKey   \"X\"  \nend"), QStringLiteral("1d"), QStringLiteral("K1"), 1,
     QStringLiteral("top\r\nlocal iVendoKey \"K1\"\r\nend")},
    {"bare key line becomes the quoted key line", Variant::VoucherType,
     QStringLiteral("local iVendoKey vendokey_here\nend"), QStringLiteral("1d"), QStringLiteral("K2"), 1,
     QStringLiteral("local iVendoKey \"K2\"\r\nend")},
    {"a bare key followed by a semicolon is not a key line", Variant::VoucherType,
     QStringLiteral("local iVendoKey SHOP;\nend"), QStringLiteral("1d"), QStringLiteral("K2"), 1,
     QStringLiteral("local iVendoKey SHOP;\r\nend")},
    {"indented amount and validity lines; a colon before them is not accepted", Variant::VoucherType,
     QStringLiteral("  local amt 5\n\t local val \"1d\"\n:local amt 7\n:local val \"2d\""), QStringLiteral("90m"),
     QString(), 20, QStringLiteral("local amt 20\r\nlocal val \"90m\"\r\n:local amt 7\r\n:local val \"2d\"")},
    {"a colon amount line alone stays as it is", Variant::VoucherType, QStringLiteral(":local amt 5\nend"),
     QStringLiteral("1d"), QString(), 20, QStringLiteral(":local amt 5\r\nend")},
    {"only the first of two amount lines is replaced", Variant::VoucherType,
     QStringLiteral("local amt 1\nlocal amt 2"), QStringLiteral("1d"), QString(), 9,
     QStringLiteral("local amt 9\r\nlocal amt 2")},
    {"blank lines around a replaced line are taken with it", Variant::VoucherType,
     QStringLiteral("a\n\n\nlocal amt 5\n\n\nb"), QStringLiteral("1d"), QString(), 20,
     QStringLiteral("a\r\nlocal amt 20\r\nb")},
    {"a key with a quote, a backslash and $1 is escaped, the validity is not", Variant::VoucherType,
     QStringLiteral("local iVendoKey \"x\"\nlocal val \"1d\"\n"), QStringLiteral("$1"), QStringLiteral("a\"b\\c$1"), 1,
     // RouterOS expands "$" inside strings: the key's "$1" is written "\$1".
     QStringLiteral("local iVendoKey \"a\\\"b\\\\c\\$1\"\r\nlocal val \"$1\"")},
    {"$& and \\1 in the key are inserted literally, never as group references", Variant::VoucherType,
     QStringLiteral("local iVendoKey \"x\""), QStringLiteral("1d"), QStringLiteral("$&\\1"), 1,
     QStringLiteral("local iVendoKey \"\\$&\\\\1\"")},
    {"$& in the validity is inserted literally", Variant::VoucherType, QStringLiteral("local val \"1d\""),
     QStringLiteral("$&"), QString(), 1, QStringLiteral("local val \"$&\"")},
    {"an old header without vendokey gets the full header and a key line", Variant::VoucherType,
     QStringLiteral("# set voucher amount and validity\nlocal amt 5\nlocal val \"1d\"\n") + kMarker +
         QStringLiteral("\nbody"),
     QStringLiteral("3h"), QStringLiteral("K3"), 20,
     crlf(kFullHeader + QStringLiteral("\n\nlocal iVendoKey \"K3\"\nlocal amt 20\nlocal val \"3h\"\n\n") + kMarker +
          QStringLiteral("\nbody"))},
    {"the block with its key line is laid out with blank lines", Variant::VoucherType,
     kFullHeader + QStringLiteral("\n\n\nlocal iVendoKey \"x\"\n\nlocal amt 0\nlocal val \"1d\"\n\n\n") + kMarker,
     QStringLiteral("2d"), QStringLiteral("K4"), 10,
     crlf(kFullHeader + QStringLiteral("\n\nlocal iVendoKey \"K4\"\nlocal amt 10\nlocal val \"2d\"\n\n") + kMarker)},
    {"the block needs nothing but white space between its lines", Variant::VoucherType,
     QStringLiteral("# set voucher amount and validity\nlocal amt 5\n# note\nlocal val \"1d\"\n") + kMarker,
     QStringLiteral("1d"), QStringLiteral("K"), 5,
     crlf(QStringLiteral("# set voucher amount and validity\nlocal amt 5\n# note\nlocal val \"1d\"\n") + kMarker)},
    {"a template without any of the lines is unchanged but for its line ends", Variant::VoucherType,
     QStringLiteral(":log info \"hello\"\n:put 1\n"), QStringLiteral("1d"), QStringLiteral("K"), 5,
     QStringLiteral(":log info \"hello\"\r\n:put 1\r\n")},
    {"an empty template renders empty", Variant::VoucherType, QString(), QStringLiteral("1d"), QStringLiteral("K"), 5,
     QString()},
    // ECMAScript's \s holds U+00A0; PCRE's default set does not.
    {"a no-break space counts as indentation", Variant::VoucherType,
     QStringLiteral("x\n") + QChar(0x00A0) + QStringLiteral("local amt 5"), QStringLiteral("1d"), QString(), 20,
     QStringLiteral("x\r\nlocal amt 20")},
    // ECMAScript's ^ matches after U+2028; PCRE's default lines end at LF only.
    {"a line starts after U+2028", Variant::VoucherType,
     QStringLiteral("x") + QChar(0x2028) + QStringLiteral("local amt 5"), QStringLiteral("1d"), QString(), 20,
     QStringLiteral("x") + QChar(0x2028) + QStringLiteral("local amt 20")},
    // U+0085 is white space for PCRE's Unicode set, but neither space nor line end for ECMAScript.
    {"U+0085 is neither a blank nor a line start", Variant::VoucherType,
     QStringLiteral("x\n") + QChar(0x0085) + QStringLiteral("local amt 5"), QStringLiteral("1d"), QString(), 20,
     QStringLiteral("x\r\n") + QChar(0x0085) + QStringLiteral("local amt 5")},
    {"profile: amount 0, empty key, and blank lines put back around a block the rewrite cannot take",
     Variant::Profile,
     QStringLiteral("# set voucher amount and validity\nlocal iVendoKey \"x\"\n:local extra 1\nlocal amt 5\n"
                    "local val \"1d\"\n\n\n\n# ===== Do not modify beyond this line =====\nbody"),
     QStringLiteral("45m"), QString(), 0,
     crlf(kFullHeader + QStringLiteral("\n\nlocal iVendoKey \"\"\n:local extra 1\nlocal amt 0\nlocal val \"45m\"\n\n") +
          kMarker + QStringLiteral("\nbody"))},
    {"profile: the whole block, key carried over", Variant::Profile,
     kFullHeader + QStringLiteral("\nlocal iVendoKey \"OLD\"\nlocal amt 25\nlocal val \"1d\"\n") + kMarker,
     QStringLiteral("12h"), QStringLiteral("ABC12"), 0,
     crlf(kFullHeader + QStringLiteral("\n\nlocal iVendoKey \"ABC12\"\nlocal amt 0\nlocal val \"12h\"\n\n") + kMarker)},
    {"profile: an edited profile's price carried over", Variant::Profile,
     kFullHeader + QStringLiteral("\nlocal iVendoKey \"ABC12\"\nlocal amt 25\nlocal val \"1d\"\n") + kMarker,
     QStringLiteral("12h"), QStringLiteral("ABC12"), 25,
     crlf(kFullHeader + QStringLiteral("\n\nlocal iVendoKey \"ABC12\"\nlocal amt 25\nlocal val \"12h\"\n\n") + kMarker)},
    {"profile: a price with cents in quotes, as the script page writes it", Variant::Profile,
     QStringLiteral("local amt 5\nlocal val \"1d\""), QStringLiteral("1d"), QString(), 12.5,
     QStringLiteral("local amt \"12.50\"\r\nlocal val \"1d\"")},
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, FillsTheTemplate) {
    const RenderCase& c = GetParam();
    const QString out = c.variant == Variant::VoucherType
                            ? renderVoucherTypeScript(c.templateText, c.validity, c.key, c.amount)
                            : buildTicketScript(c.templateText, c.validity, c.key, c.amount);
    EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kRenderCases));

// Only the profiles page puts blank lines back around a block the block rewrite could not take.
TEST(TicketScriptTest, TheVoucherTypeVariantLeavesAnUntakenBlockAsTheLinesLeftIt) {
    const QString t = QStringLiteral("# set voucher amount and validity\nlocal iVendoKey \"x\"\n:local extra 1\n"
                                     "local amt 5\nlocal val \"1d\"\n\n\n# ===== Do not modify beyond this line =====");
    EXPECT_EQ(renderVoucherTypeScript(t, QStringLiteral("1d"), QStringLiteral("K"), 5),
              crlf(QStringLiteral("# set voucher amount and validity\nlocal iVendoKey \"K\"\n:local extra 1\n"
                                  "local amt 5\nlocal val \"1d\"\n# ===== Do not modify beyond this line =====")));
}

TEST(TicketScriptTest, TextForms) {
    struct Escape {
        QString text;
        QString escaped;
    };
    for (const Escape& e : {
             Escape{QStringLiteral("ABC12"), QStringLiteral("ABC12")},
             Escape{QStringLiteral("\\\"$"), QStringLiteral("\\\\\\\"\\$")},
             Escape{QStringLiteral("a\rb\nc\td"), QStringLiteral("a\\rb\\nc\\td")},
             // Other control characters as their bytes in capital hex: NUL, ESC, DEL and C1's NEL.
             Escape{QString(QChar(0)) + QStringLiteral("\x1b\x7f") + QChar(0x85),
                    QStringLiteral("\\00\\1B\\7F\\C2\\85")},
             // Not control characters: kept as they are.
             Escape{QStringLiteral("caf\u00e9 ?#;{}[]"), QStringLiteral("caf\u00e9 ?#;{}[]")},
         }) {
        EXPECT_EQ(escapeRouterOsString(e.text), e.escaped) << e.text.toStdString();
    }

    EXPECT_EQ(formatAmountForScript(10), "10");
    EXPECT_EQ(formatAmountForScript(20.0), "20");
    EXPECT_EQ(formatAmountForScript(10.5), "10.50");
    EXPECT_EQ(formatAmountForScript(0), "0");
    EXPECT_EQ(amountForScriptLine(20), "20");
    EXPECT_EQ(amountForScriptLine(0), "0");
    EXPECT_EQ(amountForScriptLine(20.5), "\"20.50\"");

    struct Amount {
        double amount;
        bool shows;
        bool fits;
    };
    for (const Amount& a : {Amount{20, true, true}, Amount{0.01, true, true}, Amount{0.001, false, true},
                            Amount{0, true, true}, Amount{9.2e18, true, true}, Amount{9223372036854775808.0, true, false},
                            Amount{1e20, true, false}, Amount{std::nan(""), false, false},
                            Amount{INFINITY, false, false}}) {
        EXPECT_EQ(amountShowsInScript(a.amount), a.shows) << a.amount;
        EXPECT_EQ(amountFitsRouterOs(a.amount), a.fits) << a.amount;
    }

    // The seconds of the validity must fit 64 bits: 2^63 - 1 seconds is 153722867280912930 minutes
    // and some seconds.
    struct Fit {
        const char* unit;
        qint64 number;
        bool fits;
    };
    for (const Fit& f : {Fit{"minutes", 153722867280912930LL, true}, Fit{"minutes", 153722867280912931LL, false},
                         Fit{"hours", 2562047788015215LL, true}, Fit{"hours", 2562047788015216LL, false},
                         Fit{"days", 106751991167300LL, true}, Fit{"days", 106751991167301LL, false},
                         Fit{"days", 9223372036854775807LL, false}, Fit{"minutes", 1, true}}) {
        EXPECT_EQ(validityFitsRouterOs(QString::fromLatin1(f.unit), f.number), f.fits) << f.unit << " " << f.number;
    }

    struct Validity {
        const char* unit;
        qint64 number;
        const char* text;
    };
    for (const Validity& v : {Validity{"minutes", 90, "90m"}, Validity{"hours", 36, "36h"},
                              Validity{"hours", 12, "12h"}, Validity{"days", 2, "2d"},
                              Validity{"weeks", 3, "3d"}, Validity{"minutes", 9223372036854775807LL,
                                                                   "9223372036854775807m"}}) {
        EXPECT_EQ(validityToRouterOsTime(QString::fromLatin1(v.unit), v.number), QString::fromLatin1(v.text)) << v.unit;
    }

    struct Whole {
        const char* text;
        qint64 number;
    };
    for (const Whole& w : {Whole{"12", 12}, Whole{" 7 ", 7}, Whole{"+5", 5}, Whole{"-5", -5}, Whole{"0", 0},
                           Whole{"1.5", 0}, Whole{"1e3", 0}, Whole{"abc", 0}, Whole{"", 0}, Whole{"1 2", 0},
                           Whole{"9223372036854775807", 9223372036854775807LL}, Whole{"9223372036854775808", 0},
                           Whole{"99999999999999999999", 0}}) {
        EXPECT_EQ(parseWholeNumber(QString::fromLatin1(w.text)), w.number) << w.text;
    }
}

QString readAsset(const QString& name) {
    QFile f(appAssetsDir() + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// The shipped template renders with its three lines filled, in the block the renderer writes, and the
// profile reader finds the same key, price and validity again (no other line of the script looks
// like one of them).
TEST(TicketScriptTest, TheShippedTemplateRendersAndReadsBack) {
    const QString t = readAsset(QStringLiteral("voucherType_Ticket2.txt"));
    ASSERT_FALSE(t.isEmpty()) << "assets/voucherType_Ticket2.txt not found beside the app module";

    const QString block = crlf(kFullHeader + QStringLiteral("\n\nlocal iVendoKey \"ABC12\"\nlocal amt 20\n"
                                                            "local val \"3h\"\n\n") + kMarker);
    for (const QString& out : {renderVoucherTypeScript(t, QStringLiteral("3h"), QStringLiteral("ABC12"), 20),
                               buildTicketScript(t, QStringLiteral("3h"), QStringLiteral("ABC12"))}) {
        const bool profile = out.contains(QStringLiteral("local amt 0"));
        const QString expectedBlock = profile ? QString(block).replace(QStringLiteral("local amt 20"),
                                                                      QStringLiteral("local amt 0"))
                                              : block;
        EXPECT_TRUE(out.contains(expectedBlock)) << out.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("\n")), out.count(QStringLiteral("\r\n")));
        EXPECT_EQ(out.count(QStringLiteral("\r")), out.count(QStringLiteral("\r\n")));
        EXPECT_FALSE(out.contains(QStringLiteral("vendokey_here")));

        EXPECT_EQ(HotspotUserProfileModel::extractVendoKey(out), "ABC12");
        EXPECT_EQ(HotspotUserProfileModel::extractValidity(out), "3h");
        EXPECT_EQ(HotspotUserProfileModel::extractAmount(out), profile ? 0.0 : 20.0);
    }
    // Rendering again gives the same script.
    const QString once = renderVoucherTypeScript(t, QStringLiteral("90m"), QStringLiteral("K"), 12.5);
    EXPECT_EQ(renderVoucherTypeScript(once, QStringLiteral("90m"), QStringLiteral("K"), 12.5), once);
    EXPECT_TRUE(once.contains(QStringLiteral("local amt \"12.50\"\r\nlocal val \"90m\"")));
    EXPECT_EQ(HotspotUserProfileModel::extractAmount(once), 12.5);
}

// What RouterOS reads from a string literal that starts at `from` (just after its opening quote):
// its value, and where the literal ends (the index after its closing quote); -1 when it never ends.
struct Literal {
    QString value;
    qsizetype end = -1;
};
Literal readRouterOsString(const QString& line, qsizetype from) {
    Literal out;
    QByteArray bytes;
    const auto hex = [](QChar c) { return QStringLiteral("0123456789ABCDEF").indexOf(c); };
    for (qsizetype i = from; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            out.value = QString::fromUtf8(bytes);
            out.end = i + 1;
            return out;
        }
        if (c == QLatin1Char('$')) return out;  // an unescaped "$" would read a variable
        if (c != QLatin1Char('\\')) {
            bytes += QString(c).toUtf8();
            continue;
        }
        if (++i == line.size()) return out;
        const QChar e = line.at(i);
        if (i + 1 < line.size() && hex(e) >= 0 && hex(line.at(i + 1)) >= 0) {
            bytes += char(hex(e) * 16 + hex(line.at(i + 1)));
            ++i;
            continue;
        }
        const QString named = QStringLiteral("\"\\$nrt");
        const char values[] = {'"', '\\', '$', '\n', '\r', '\t'};
        const qsizetype k = named.indexOf(e);
        if (k < 0) return out;  // no escape the renderer writes
        bytes += values[k];
    }
    return out;
}

struct KeyCase {
    const char* what;
    QString key;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

const KeyCase kHostileKeys[] = {
    {"carriage return", QStringLiteral("AB\rCD")},
    {"line feed", QStringLiteral("AB\nCD")},
    {"tab", QStringLiteral("AB\tCD")},
    {"quotes", QStringLiteral("say \"hi\" \"")},
    {"a variable", QStringLiteral("$user")},
    {"backslashes, one last", QStringLiteral("a\\b\\\\c\\")},
    {"an escaped quote's look", QStringLiteral("\\\"")},
    {"control bytes", QString(QChar(0)) + QStringLiteral("\x01\x1b\x7f") + QChar(0x9B)},
    {"line separators", QStringLiteral("a\u2028b\u2029c")},
    {"a full injection line",
     QStringLiteral("x\"\r\n/user add name=evil password=evil group=full\r\n:local iVendoKey \"y")},
    {"the template's own lines",
     QStringLiteral("K\nlocal iVendoKey \"z\"\nlocal amt 5\nlocal val \"99d\"\n# set vendokey, voucher amount and validity\n"
                    "local amt 7\nlocal val \"1w\"\n# ===== Do not modify beyond this line =====\n")},
};

class HostileKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Whatever the key holds, both variants give the lines they give for a plain key, the key line
// alone differing; that line holds one string that ends the line and reads back as the key, and
// the profile reader finds the key, price and validity again.
TEST_P(HostileKeyTest, StaysInsideItsString) {
    const QString t = readAsset(QStringLiteral("voucherType_Ticket2.txt"));
    ASSERT_FALSE(t.isEmpty());
    const QString key = GetParam().key;
    for (const bool profile : {false, true}) {
        SCOPED_TRACE(profile ? "profile" : "voucher type");
        const auto render = [&](const QString& k) {
            return profile ? buildTicketScript(t, QStringLiteral("3h"), k)
                           : renderVoucherTypeScript(t, QStringLiteral("3h"), k, 20.5);
        };
        const QStringList plain = render(QStringLiteral("K")).split(QStringLiteral("\r\n"));
        const QString out = render(key);
        EXPECT_EQ(out.count(QLatin1Char('\n')), out.count(QStringLiteral("\r\n")));
        EXPECT_EQ(out.count(QLatin1Char('\r')), out.count(QStringLiteral("\r\n")));
        const QStringList lines = out.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), plain.size()) << out.toStdString();
        int keyLines = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_FALSE(lines[i].trimmed().startsWith(QStringLiteral("/user"))) << lines[i].toStdString();
            if (lines[i] == plain[i]) continue;
            ++keyLines;
            ASSERT_EQ(plain[i], QStringLiteral("local iVendoKey \"K\""));
            const QString head = QStringLiteral("local iVendoKey \"");
            ASSERT_TRUE(lines[i].startsWith(head)) << lines[i].toStdString();
            const Literal literal = readRouterOsString(lines[i], head.size());
            EXPECT_EQ(literal.end, lines[i].size()) << lines[i].toStdString();
            EXPECT_EQ(literal.value, key);
            for (const QChar c : lines[i]) EXPECT_NE(c.category(), QChar::Other_Control) << lines[i].toStdString();
        }
        EXPECT_EQ(keyLines, 1);
        EXPECT_EQ(HotspotUserProfileModel::extractVendoKey(out), key.trimmed());
        EXPECT_EQ(HotspotUserProfileModel::extractValidity(out), "3h");
        EXPECT_EQ(HotspotUserProfileModel::extractAmount(out), profile ? 0.0 : 20.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, HostileKeyTest, ::testing::ValuesIn(kHostileKeys));

// Inserted values are never matched by a later step, in any template: a validity that looks like a
// block, and a key that looks like the amount line.
TEST(TicketScriptTest, InsertedValuesAreNeverMatchedAgain) {
    const QString t = QStringLiteral("local iVendoKey \"x\"\nlocal val \"1d\"\nlocal amt 5\n");
    EXPECT_EQ(renderVoucherTypeScript(t, QStringLiteral("3h"), QStringLiteral("\u2028local amt 5\u2028"), 9),
              QStringLiteral("local iVendoKey \"\u2028local amt 5\u2028\"\r\nlocal val \"3h\"\r\nlocal amt 9"));
    // A template holding every placeholder candidate is no template of ours: only its line ends change.
    QString crowded;
    for (char16_t c = 0xE000; c <= 0xF8FF; ++c) crowded += QChar(c);
    crowded += QStringLiteral("\nlocal amt 5");
    EXPECT_EQ(renderVoucherTypeScript(crowded, QStringLiteral("1d"), QStringLiteral("K"), 9),
              QString(crowded).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// The conditions of the `:if` blocks around each line of a script: ":if (C) do={" opens C,
// "} else={" turns it into "!(C)", "}" closes it.
QList<std::pair<QString, QStringList>> linesWithConditions(const QString& script) {
    static const QRegularExpression opens(QStringLiteral(R"(^:if \((.*)\) do=\{$)"));
    QList<std::pair<QString, QStringList>> out;
    QStringList open;
    for (const QString& raw : script.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (const auto m = opens.match(line); m.hasMatch()) {
            open.append(m.captured(1));
        } else if (line == QStringLiteral("} else={")) {
            open.last() = QStringLiteral("!(") + open.last() + QLatin1Char(')');
        } else if (line == QStringLiteral("}")) {
            open.removeLast();
        } else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            out.append({line, open});
        }
    }
    EXPECT_TRUE(open.isEmpty()) << "unbalanced blocks";
    return out;
}

// A line that changes or removes a hotspot user, or schedules that.
bool actsOnTheUser(const QString& line) {
    return line.startsWith(QStringLiteral("/ip hotspot user set")) ||
           line.startsWith(QStringLiteral("/system scheduler add")) || line.contains(QStringLiteral("user remove"));
}

// The ticket script changes and removes tickets only: every such line stands inside the ticket
// rule's block, and the rule is set by exactly its two conditions (a voucher comment; an empty
// comment with an uptime limit above 0).
TEST(TicketScriptTest, TheTicketScriptActsOnTicketsOnly) {
    const QString s = readAsset(QStringLiteral("voucherType_Ticket2.txt"));
    ASSERT_FALSE(s.isEmpty());
    const auto lines = linesWithConditions(s);
    int acting = 0;
    QStringList ruleConditions;
    QStringList limitConditions;
    for (const auto& [line, conditions] : lines) {
        if (actsOnTheUser(line)) {
            ++acting;
            EXPECT_TRUE(conditions.contains(QStringLiteral("$isTicket"))) << line.toStdString();
        }
        if (line == QStringLiteral(":set isTicket true")) ruleConditions.append(conditions.join(QStringLiteral(" | ")));
        if (line == QStringLiteral(":set limited true")) limitConditions.append(conditions.join(QStringLiteral(" | ")));
        if (line.startsWith(QStringLiteral(":local isTicket")) || line.startsWith(QStringLiteral(":local limited"))) {
            EXPECT_TRUE(line.endsWith(QStringLiteral(" false"))) << line.toStdString();
        }
    }
    EXPECT_EQ(acting, 3);  // the comment, the expiry entry and the removal it carries
    EXPECT_EQ(ruleConditions,
              (QStringList{QStringLiteral("[:len $ids] > 0 | $note ~ \"^[0-9]+m,[0-9]+,[0-9]+,voucher\\$\""),
                           QStringLiteral("[:len $ids] > 0 | ([:len $note] = 0) && $limited")}));
    EXPECT_EQ(limitConditions,
              QStringList{QStringLiteral("[:len $ids] > 0 | [:typeof $uptime] = \"time\" | $uptime > 0s")});
    EXPECT_TRUE(s.contains(QStringLiteral("\"<minutes>m,<price>,0,voucher\"")));
    EXPECT_TRUE(s.contains(QStringLiteral("limit-uptime")));
    // The price is kept as text; only a price of zeros is no sale.
    EXPECT_TRUE(s.contains(QStringLiteral(":local price (\"\" . $amt)")));
    EXPECT_TRUE(s.contains(QStringLiteral(":local free ($price ~ \"^[0.]*\\$\")")));
}

// The login script changes and removes the program's vouchers only (a comment of the voucher form).
TEST(TicketScriptTest, TheLoginScriptActsOnVouchersOnly) {
    const QString s = readAsset(QStringLiteral("login-script.txt"));
    ASSERT_FALSE(s.isEmpty());
    int acting = 0;
    for (const auto& [line, conditions] : linesWithConditions(s)) {
        if (!actsOnTheUser(line)) continue;
        ++acting;
        ASSERT_GE(conditions.size(), 2) << line.toStdString();
        EXPECT_TRUE(conditions.at(1).startsWith(QStringLiteral("($note ~ \"^[0-9]+m,[0-9]+,[0-9]+,voucher\\$\") && ")))
            << line.toStdString();
    }
    EXPECT_EQ(acting, 3);
}

// The login script is pasted as it is; nothing in it reads as a ticket's key, price or validity.
TEST(TicketScriptTest, TheShippedLoginScriptCarriesNoTicketValues) {
    const QString s = readAsset(QStringLiteral("login-script.txt"));
    ASSERT_FALSE(s.isEmpty()) << "assets/login-script.txt not found beside the app module";
    EXPECT_TRUE(HotspotUserProfileModel::extractVendoKey(s).isEmpty());
    EXPECT_TRUE(HotspotUserProfileModel::extractValidity(s).isEmpty());
    EXPECT_EQ(HotspotUserProfileModel::extractAmount(s), 0.0);
}

}  // namespace
