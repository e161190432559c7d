// The ticket renderer: which template lines it fills, what it leaves, the line ends, the escaping,
// ECMAScript white space and line anchors where PCRE's defaults differ, and the shipped assets.
#include "services/ticket_script.h"

#include "models/hotspot_user_profile_model.h"
#include "support/test_support.h"
#include "theme/app_fonts.h"

#include <QFile>

#include <gtest/gtest.h>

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
    double amount;  // the voucher-type variant only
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
    {"amount 12.5 is written with two decimals", Variant::VoucherType, QStringLiteral("local amt 5\nnext"),
     QStringLiteral("1d"), QString(), 12.5, QStringLiteral("local amt 12.50\r\nnext")},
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
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, FillsTheTemplate) {
    const RenderCase& c = GetParam();
    const QString out = c.variant == Variant::VoucherType
                            ? renderVoucherTypeScript(c.templateText, c.validity, c.key, c.amount)
                            : buildTicketScript(c.templateText, c.validity, c.key);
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
    EXPECT_EQ(escapeRouterOsString(QStringLiteral("\\\"$")), QStringLiteral("\\\\\\\"\\$"));
    EXPECT_EQ(escapeRouterOsString(QStringLiteral("ABC12")), QStringLiteral("ABC12"));

    EXPECT_EQ(formatAmountForScript(10), "10");
    EXPECT_EQ(formatAmountForScript(20.0), "20");
    EXPECT_EQ(formatAmountForScript(10.5), "10.50");
    EXPECT_EQ(formatAmountForScript(0), "0");
    EXPECT_EQ(formatAmountForStorage(), "0");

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
    EXPECT_TRUE(once.contains(QStringLiteral("local amt 12.50\r\nlocal val \"90m\"")));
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
