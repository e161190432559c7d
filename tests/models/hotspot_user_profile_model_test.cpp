#include "models/hotspot_user_profile_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;

namespace {

// The ticket script as the program renders it onto a profile (CR LF line ends).
const QString kTicketScript = QStringLiteral(
    "# set vendokey, voucher amount and validity\r\n"
    "\r\n"
    "local iVendoKey \"VK7Q2\"\r\n"
    "local amt 20\r\n"
    "local val \"3h\"\r\n"
    "\r\n"
    "# ===== Do not modify beyond this line =====\r\n"
    ":local mac $\"mac-address\";\r\n"
    ":local date [/system clock get date];\r\n"
    ":local note [/ip hotspot user get [find name=$user] comment];\r\n"
    ":if ([:len $note] = 0) do={\r\n"
    "  /ip hotspot user set [find name=$user] comment=\"$iVendoKey,$amt,$date\";\r\n"
    "  :log info (\"ticket \" . $user . \" sold by \" . $iVendoKey . \" from \" . $mac);\r\n"
    "}\r\n");

// Hand-written by an operator: colons, semicolons, a quoted peso price, LF line ends.
const QString kColonScript = QStringLiteral(
    ":local iVendoKey \"ab12c\";\n"
    ":local amt \"P 15.50\";\n"
    ":local val \"1d\";\n"
    ":local usr $user;\n"
    "/ip hotspot user set [find name=$usr] limit-uptime=$val;\n");

// An older hand-written script: bare values and the price set after declaring it.
const QString kBareScript = QStringLiteral(
    "# vendo ticket\n"
    ":global iVendoKey;\n"
    ":local iVendoKey SHOP1;\n"
    ":local amt;\n"
    ":set amt 5;\n"
    ":local val 30m;\n"
    ":log info \"ticket $user\";\n");

// The template as shipped, never filled in.
const QString kPlaceholderScript = QStringLiteral(
    "# set vendokey, voucher amount and validity\n"
    "local iVendoKey \"vendokey_here\"\n"
    "local amt 0\n"
    "local val \"2h\"\n"
    "# ===== Do not modify beyond this line =====\n");

// Only a scheduler that removes the user again.
const QString kSchedulerScript = QStringLiteral(
    "/system scheduler add name=$user interval=5m on-event=\"/ip hotspot user remove [find name=$user]\"\n");

struct ScriptCase {
    const char* what;
    QString script;
    QString validity;
    double amount;
    QString vendoKey;
};

}  // namespace

TEST(HotspotUserProfileModel, ReadsOnLoginScripts) {
    const ScriptCase cases[] = {
        {"rendered ticket", kTicketScript, "3h", 20, "VK7Q2"},
        {"colon style", kColonScript, "1d", 15.5, "ab12c"},
        {"bare values, :set amt", kBareScript, "30m", 5, "SHOP1"},
        {"unfilled template", kPlaceholderScript, "2h", 0, ""},
        {"scheduler interval only", kSchedulerScript, "5m", 0, ""},
        {"keyed form anywhere wins over the local line",
         QStringLiteral("/system scheduler add name=$user interval=1d\n:local val \"3h\"\n"), "1d", 0, ""},
        {"upper-case keywords", QStringLiteral(":LOCAL IVENDOKEY \"Q1\"\n:LOCAL AMT PHP 7\n:LOCAL VAL \"45m\"\n"), "45m",
         7, "Q1"},
        {"no-break space as a blank", QStringLiteral(":local\u00a0amt\u00a012\n:local val\u00a0\"6h\"\n"), "6h", 12, ""},
        {"local as part of a longer word", QStringLiteral(":global nolocal val \"5h\"\n:set notlocal amt 3\n"), "", 0, ""},
        {"empty", QString(), "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HotspotUserProfileModel::extractValidity(c.script), c.validity);
        EXPECT_DOUBLE_EQ(HotspotUserProfileModel::extractAmount(c.script), c.amount);
        EXPECT_EQ(HotspotUserProfileModel::extractVendoKey(c.script), c.vendoKey);

        const auto p = HotspotUserProfileModel::fromMap({{".id", "*1"}, {"name", "p"}, {"on-login", c.script}});
        EXPECT_EQ(p.validity(), c.validity);
        EXPECT_DOUBLE_EQ(p.amount(), c.amount);
        EXPECT_EQ(p.vendoKey(), c.vendoKey);
    }
}

TEST(HotspotUserProfileModel, VendoKeyForms) {
    const struct {
        QString script;
        QString key;
    } cases[] = {
        {QStringLiteral(":local iVendoKey \"  Ab12C  \"\n"), "Ab12C"},
        {QStringLiteral("local iVendoKey \"VENDOKEY_HERE\""), ""},
        {QStringLiteral("local iVendoKey null"), ""},
        {QStringLiteral("local iVendoKey \"NuLl\""), ""},
        {QStringLiteral(":local iVendoKey \"$vk\";"), ""},
        {QStringLiteral(":local iVendoKey $iVendoKey;"), ""},
        // The quoted form is looked for first, wherever the bare one stands.
        {QStringLiteral(":local iVendoKey \"\"\n:local iVendoKey ABC12\n"), ""},
        {QStringLiteral(":local iVendoKey ABC12\n:local iVendoKey \"XYZ98\"\n"), "XYZ98"},
        {QStringLiteral(":local myiVendoKey \"NOPE\"\n:localx iVendoKey \"NOPE\""), ""},
        // A quoted key reads as RouterOS reads the string: its escapes undone, an escaped quote kept.
        {QStringLiteral("local iVendoKey \"a\\\"b\"\nlocal iVendoKey \"NOPE\""), "a\"b"},
        {QStringLiteral("local iVendoKey \"a\\\\b\\$c\\r\\n\\t\""), "a\\b$c"},
        {QStringLiteral("local iVendoKey \"\\48\\49\\_\\C3\\A9\""), "HI \u00e9"},
        {QStringLiteral("local iVendoKey \"x\\qy\\4\""), "x\\qy\\4"},
        // An escaped "$" is the character, not a variable.
        {QStringLiteral("local iVendoKey \"\\$vk\""), "$vk"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotspotUserProfileModel::extractVendoKey(c.script), c.key) << c.script.toStdString();
}

TEST(HotspotUserProfileModel, CommentBeforeScript) {
    const struct {
        const char* what;
        QString comment;
        QString onLogin;
        QString validity;
        double amount;
    } cases[] = {
        {"nothing at all", "", "", "", 0},
        {"comma form", "1h,20", "", "1h", 20},
        {"comma form with peso text", " 2d , PHP 1,250.00 ", "", "2d", 1},
        {"keyed comment", "val=30m|amt=5", "", "30m", 5},
        {"comment amount wins over the script", "amt=10", kTicketScript, "3h", 10},
        {"zero in the comment falls back", "amt=0", kTicketScript, "3h", 20},
        {"comment with a line break is no comma form", "1h,20\nsold at shop", kColonScript, "1d", 15.5},
        {"comment naming local is no comma form", "local promo,20", kBareScript, "30m", 5},
        {"comment validity wins over the script", "val:12h", kTicketScript, "12h", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = HotspotUserProfileModel::fromMap(
            {{".id", "*A"}, {"name", "ticket"}, {"comment", c.comment}, {"on-login", c.onLogin}});
        EXPECT_EQ(p.validity(), c.validity);
        EXPECT_DOUBLE_EQ(p.amount(), c.amount);
    }
}

TEST(HotspotUserProfileModel, RowFields) {
    const auto bare = HotspotUserProfileModel::fromMap({{".id", "*2"}, {"name", "guest"}});
    EXPECT_EQ(bare.id(), "*2");
    EXPECT_EQ(bare.name(), "guest");
    EXPECT_EQ(bare.rateLimit(), "");
    EXPECT_EQ(bare.validity(), "");
    EXPECT_EQ(bare.vendoKey(), "");
    EXPECT_EQ(bare.amount(), 0.0);

    const auto full = HotspotUserProfileModel::fromMap(
        {{".id", "*3"}, {"name", "3 hours"}, {"rate-limit", "2M/5M"}, {"on-login", kTicketScript}});
    EXPECT_EQ(full.rateLimit(), "2M/5M");
    EXPECT_EQ(HotspotUserProfileModel::fromMap({}), HotspotUserProfileModel());
}

TEST(HotspotUserProfileModel, AmountTextAndDefaultName) {
    const struct {
        QString text;
        double amount;
    } amounts[] = {
        {" PHP 1,250.00 ", 1250}, {"p 7.5", 7.5}, {"Php7", 7}, {"12", 12}, {"no price", 0}, {"", 0}, {"inf", 0},
    };
    for (const auto& a : amounts)
        EXPECT_DOUBLE_EQ(HotspotUserProfileModel::parseAmountText(a.text), a.amount) << a.text.toStdString();

    const struct {
        QString name;
        bool isDefault;
    } names[] = {{" Default ", true}, {"DEFAULT", true}, {"default2", false}, {"", false}};
    for (const auto& n : names)
        EXPECT_EQ(HotspotUserProfileModel::fromMap({{"name", n.name}}).isDefault(), n.isDefault) << n.name.toStdString();
}
