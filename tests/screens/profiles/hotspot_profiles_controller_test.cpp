// The hotspot profiles page's rules, and its load, save and delete against the loopback router.
#include "screens/profiles/hotspot_profiles_controller.h"

#include "providers/app_provider.h"
#include "services/ticket_script.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "widgets/app_notification.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace pennawick {
namespace {

using testing_support::finish;
using testing_support::waitUntil;
using Row = HotspotUserProfileModel::Row;

// --- Rules ---

struct MinutesCase {
    const char* text;
    std::optional<qint64> minutes;
};

class RouterOsTimeTest : public ::testing::TestWithParam<MinutesCase> {};

TEST_P(RouterOsTimeTest, Minutes) {
    // The text goes through fromUtf8, so each case can be a plain literal.
    EXPECT_EQ(HotspotProfilesController::routerOsTimeToMinutes(QString::fromUtf8(GetParam().text)), GetParam().minutes);
}

// "99999:59:59" is 5999999 min 59 s and rounds up to 6000000. In the clock form, minutes and
// seconds must stay below 60, and a six-digit hours part is refused. Unit letters ignore case and
// outer spaces, may come in any order and may repeat: "1d1d" sums to 2880. Inner spaces, unknown
// units, signs and a bare unit give none. 20000000000000 weeks times 604800 s passes 2^63, and
// 9223372036854775807 s divided by 60 is 153722867280912930.1, rounded up.
INSTANTIATE_TEST_SUITE_P(
    Texts, RouterOsTimeTest,
    ::testing::Values(MinutesCase{"1w2d3h4m5s", 13145},  // 788645 s, rounded up
                      MinutesCase{"00:45:00", 45}, MinutesCase{"00:30:00", 30}, MinutesCase{"25:00:00", 1500},
                      MinutesCase{"00:00:01", 1}, MinutesCase{"99999:59:59", 6000000}, MinutesCase{"1:60:00", std::nullopt},
                      MinutesCase{"1:00:60", std::nullopt}, MinutesCase{"123456:00:00", std::nullopt},
                      MinutesCase{"0", 0}, MinutesCase{" 1D ", 1440}, MinutesCase{"30s", 1}, MinutesCase{"1h30m", 90},
                      MinutesCase{"30m1h", 90}, MinutesCase{"1d1d", 2880}, MinutesCase{"garbage", std::nullopt},
                      MinutesCase{"1d 2h", std::nullopt}, MinutesCase{"1x", std::nullopt},
                      MinutesCase{"-1d", std::nullopt}, MinutesCase{"", std::nullopt}, MinutesCase{"d", std::nullopt},
                      // A number beyond 64 bits counts as 0; a product or sum beyond them gives none.
                      MinutesCase{"99999999999999999999w", 0}, MinutesCase{"99999999999999999999w1m", 1},
                      MinutesCase{"20000000000000w", std::nullopt},
                      MinutesCase{"9223372036854775807s1s", std::nullopt},
                      MinutesCase{"9223372036854775807s", 153722867280912931}));

struct ValidityCase {
    const char* text;
    qint64 number;
    const char* unit;
};

class ValidityInputTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(ValidityInputTest, DialogInput) {
    const ValidityInput in = HotspotProfilesController::validityInputFromRouterOs(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(in.number, GetParam().number);
    EXPECT_EQ(in.unit, QString::fromUtf8(GetParam().unit));
}

// Whole days give days, whole hours give hours, and anything else gives minutes. "1h30m" is 90
// minutes, "1w" is 7 days and "30s" rounds to 1 minute. Text that fails to parse, or parses to 0,
// falls back to 1 day.
INSTANTIATE_TEST_SUITE_P(
    Texts, ValidityInputTest,
    ::testing::Values(ValidityCase{"1d", 1, "days"}, ValidityCase{"1h30m", 90, "minutes"}, ValidityCase{"2h", 2, "hours"},
                      ValidityCase{"1w", 7, "days"}, ValidityCase{"30s", 1, "minutes"},
                      ValidityCase{"00:30:00", 30, "minutes"}, ValidityCase{"25:00:00", 25, "hours"},
                      ValidityCase{"1:60:00", 1, "days"}, ValidityCase{"1d 2h", 1, "days"}, ValidityCase{"1x", 1, "days"},
                      ValidityCase{"-1d", 1, "days"}, ValidityCase{"abc", 1, "days"}, ValidityCase{"0", 1, "days"},
                      ValidityCase{"", 1, "days"}, ValidityCase{"  ", 1, "days"}, ValidityCase{"1D", 1, "days"},
                      ValidityCase{"20000000000000w", 1, "days"}));

// Builds a profile from a router-style row holding the four keys these tests read; rate and
// on-login script are empty by default.
HotspotUserProfileModel profile(QString id, QString name, QString rate = QString(), QString onLogin = QString()) {
    return HotspotUserProfileModel::fromMap(Row{{QStringLiteral(".id"), id},
                                                {QStringLiteral("name"), name},
                                                {QStringLiteral("rate-limit"), rate},
                                                {QStringLiteral("on-login"), onLogin}});
}

TEST(HotspotProfilesRulesTest, CardTextsAndStates) {
    EXPECT_EQ(HotspotProfilesController::profileDeleteKey(profile(QStringLiteral("*3"), QStringLiteral("A"))), "*3");
    // The id untrimmed when it is not blank; else the name.
    EXPECT_EQ(HotspotProfilesController::profileDeleteKey(profile(QStringLiteral(" *3"), QStringLiteral("A"))), " *3");
    // An id of only spaces counts as blank, so the name is used instead.
    EXPECT_EQ(HotspotProfilesController::profileDeleteKey(profile(QStringLiteral("  "), QStringLiteral("A"))), "A");
    EXPECT_EQ(HotspotProfilesController::profileDeleteKey(profile(QString(), QStringLiteral("B"))), "B");

    // speedText keeps the rate exactly as given, spaces included; only a blank rate reads
    // "Unlimited speed".
    EXPECT_EQ(HotspotProfilesController::speedText(QStringLiteral("2M/5M")), "Speed 2M/5M");
    EXPECT_EQ(HotspotProfilesController::speedText(QStringLiteral(" 1M ")), "Speed  1M ");
    EXPECT_EQ(HotspotProfilesController::speedText(QStringLiteral("  ")), "Unlimited speed");

    // The scripts use "local name value" lines. Amount 0 leaves a profile unconfigured and amount
    // 5 configures it, while being keyed needs a non-empty iVendoKey.
    const auto unpriced = profile(QStringLiteral("*1"), QStringLiteral("P"), {}, QStringLiteral("local val \"1d\"\nlocal amt 0"));
    const auto unkeyed = profile(QStringLiteral("*2"), QStringLiteral("P"), {}, QStringLiteral("local val \"1d\"\nlocal amt 5"));
    const auto keyed = profile(QStringLiteral("*3"), QStringLiteral("P"), {},
                               QStringLiteral("local iVendoKey \"ABC12\"\nlocal val \"1d\"\nlocal amt 5"));
    EXPECT_FALSE(HotspotProfilesController::isConfigured(unpriced));
    EXPECT_TRUE(HotspotProfilesController::isConfigured(unkeyed));
    EXPECT_FALSE(HotspotProfilesController::isKeyed(unkeyed));
    EXPECT_TRUE(HotspotProfilesController::isKeyed(keyed));

    EXPECT_EQ(HotspotProfilesController::deleteQuestion(QStringLiteral("1 Day")), "Delete \"1 Day\" from this MikroTik?");
}

// --- Against the loopback router ---

class HotspotProfilesControllerTest : public ::testing::Test {
protected:
    // Each test starts with one selected connection to the loopback router, settled so that its
    // binding is done.
    void SetUp() override {
        const QString id = env.seedConnection(QStringLiteral("Lobby"));
        finish(env.provider().selectConnection(id));
        env.settle();
    }

    // The last sentence the router received for a command.
    QStringList lastSentence(const QString& command) {
        // Walks the received sentences from the newest back, skipping empty ones. It returns the
        // latest sentence for the command, or an empty list.
        const auto all = env.router().received();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (!all.at(i).isEmpty() && all.at(i).first() == command) return all.at(i);
        return {};
    }
    static QString attribute(const QStringList& sentence, const QString& name) {
        // API words carry attributes as "=name=value". The value is whatever follows that prefix,
        // and a missing attribute gives an empty string.
        const QString prefix = QLatin1Char('=') + name + QLatin1Char('=');
        for (const QString& w : sentence)
            if (w.startsWith(prefix)) return w.mid(prefix.size());
        return QString();
    }
    QStringList names(const HotspotProfilesController& c) {
        QStringList out;
        for (const auto& p : c.profileList()) out << p.name();
        return out;
    }

    testing_support::AppFixture env;
};

TEST_F(HotspotProfilesControllerTest, LoadsTheRoutersProfilesAndTheTemplate) {
    // The router already holds "default"; the expected list puts the added profile ahead of it.
    env.router().addProfile({{QStringLiteral("name"), QStringLiteral("1 Day")}, {QStringLiteral("rate-limit"), QStringLiteral("2M/5M")}});
    HotspotProfilesController c;
    // The tester checks the model's signals and data for consistency and aborts the test on any
    // violation.
    QAbstractItemModelTester tester(c.profiles(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // loading is already true right after construction, before any load has run.
    EXPECT_TRUE(c.loading());
    finish(c.loadProfiles(false));
    EXPECT_FALSE(c.loading());
    EXPECT_EQ(names(c), (QStringList{"1 Day", "default"}));
    EXPECT_EQ(c.profiles()->count(), 2);
    // The template is the ticket script that on-login scripts are built from. Its marker line
    // shows that it was read.
    EXPECT_TRUE(c.ticketTemplate().contains(QStringLiteral("# ===== Do not modify beyond this line =====")));
    EXPECT_FALSE(c.demoMode());
}

TEST_F(HotspotProfilesControllerTest, AddsAProfileWithTheRenderedScriptAndAmountZero) {
    HotspotProfilesController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadProfiles(false));
    // An empty QVariant opens the dialog for a new profile, with 1 day as the preset validity.
    c.openDialog(QVariant());
    ASSERT_TRUE(c.dialogOpen());
    EXPECT_FALSE(c.editing());
    EXPECT_EQ(c.dialogValidity(), "1");
    EXPECT_EQ(c.dialogUnit(), "days");

    // Name and rate are trimmed, and 36 hours becomes the RouterOS time "36h".
    finish(c.saveProfile(QStringLiteral("  2 Hours "), QStringLiteral(" 1M/2M "), QStringLiteral("36"), QStringLiteral("hours")));
    const QStringList add = lastSentence(QStringLiteral("/ip/hotspot/user/profile/add"));
    ASSERT_FALSE(add.isEmpty());
    EXPECT_EQ(attribute(add, QStringLiteral("name")), "2 Hours");
    EXPECT_EQ(attribute(add, QStringLiteral("rate-limit")), "1M/2M");
    const QString onLogin = attribute(add, QStringLiteral("on-login"));
    EXPECT_EQ(onLogin, ticket_script::buildTicketScript(c.ticketTemplate(), QStringLiteral("36h"), QString()));
    // A new profile gets an empty key and amount 0, written in the order key, amount, validity,
    // with CRLF line ends.
    EXPECT_TRUE(onLogin.contains(QStringLiteral("local iVendoKey \"\"\r\nlocal amt 0\r\nlocal val \"36h\"")));

    EXPECT_FALSE(c.dialogOpen());
    ASSERT_GE(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Hotspot profile created.");
    EXPECT_EQ(notices.at(0).at(1).toInt(), int(AppNotificationVariant::Success));
    // The forced reload shows the new profile, read back from its script.
    EXPECT_EQ(names(c), (QStringList{"2 Hours", "default"}));
    // The validity is read back from the written script.
    EXPECT_EQ(c.profileList().first().validity(), "36h");
}

TEST_F(HotspotProfilesControllerTest, EditingKeepsTheVendoKeyAndRewritesTheScript) {
    const QString id = env.router().addProfile(
        {{QStringLiteral("name"), QStringLiteral("Day")},
         {QStringLiteral("on-login"), QStringLiteral(":local iVendoKey \"ABC12\";\n:local amt 20;\n:local val \"1d\";\n:log info x")}});
    HotspotProfilesController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadProfiles(false));
    ASSERT_EQ(c.profileList().first().vendoKey(), "ABC12");
    // The loaded profile opens the dialog in edit mode, with "1d" split into 1 and days.
    c.openDialog(QVariant::fromValue(c.profileList().first()));
    ASSERT_TRUE(c.editing());
    EXPECT_EQ(c.dialogName(), "Day");
    EXPECT_EQ(c.dialogValidity(), "1");
    EXPECT_EQ(c.dialogUnit(), "days");

    // 90 minutes is written as "90m", and the set is addressed by the profile's .id.
    finish(c.saveProfile(QStringLiteral("Day"), QString(), QStringLiteral("90"), QStringLiteral("minutes")));
    const QStringList set = lastSentence(QStringLiteral("/ip/hotspot/user/profile/set"));
    ASSERT_FALSE(set.isEmpty());
    EXPECT_EQ(attribute(set, QStringLiteral(".id")), id);
    const QString onLogin = attribute(set, QStringLiteral("on-login"));
    // The key and the amount 20 survive the rewrite.
    EXPECT_TRUE(onLogin.contains(QStringLiteral("local iVendoKey \"ABC12\"\r\nlocal amt 20\r\nlocal val \"90m\"")));
    EXPECT_FALSE(onLogin.contains(QStringLiteral(":log info x")));  // the old script is replaced
    ASSERT_GE(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Hotspot profile updated.");
    EXPECT_EQ(c.profileList().first().vendoKey(), "ABC12");
}

// An edit of anything (here only the speed) keeps the price the profile was read with, from its
// script or its comment, so the profile stays configured and its script keeps logging sales.
TEST_F(HotspotProfilesControllerTest, EditingKeepsThePrice) {
    struct Case {
        const char* what;
        Row row;
        const char* amountLine;
    };
    const Case cases[] = {
        {"a whole price in the script",
         {{QStringLiteral("on-login"), QStringLiteral("local iVendoKey \"K1\"\nlocal amt 20\nlocal val \"1d\"\n")}},
         "local amt 20\r\n"},
        {"a price with cents in the script",
         {{QStringLiteral("on-login"), QStringLiteral("local iVendoKey \"K1\"\nlocal amt \"12.50\"\nlocal val \"1d\"\n")}},
         "local amt \"12.50\"\r\n"},
        {"the price only in the comment",
         {{QStringLiteral("comment"), QStringLiteral("1d,15")},
          {QStringLiteral("on-login"), QStringLiteral("local iVendoKey \"K1\"\nlocal val \"1d\"\n")}},
         "local amt 15\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Row row = k.row;
        row.insert(QStringLiteral("name"), QStringLiteral("Day"));
        // Each pass replaces the router's profiles with this one row.
        env.router().setProfiles({row});
        HotspotProfilesController c;
        finish(c.loadProfiles(true));
        ASSERT_EQ(c.profileList().first().name(), "Day");
        // The router list is read without comments, so a comment price reaches an edit only from a
        // profile read with its comment; the stored row (with its ".id") stands for that read.
        const HotspotUserProfileModel edited = row.contains(QStringLiteral("comment"))
                                                   ? HotspotUserProfileModel::fromMap(env.router().profiles().first())
                                                   : c.profileList().first();
        ASSERT_TRUE(HotspotProfilesController::isConfigured(edited));
        c.openDialog(QVariant::fromValue(edited));
        // Only the rate changes. The amount line is expected in each case's own form: a whole 20
        // bare, "12.50" quoted, and the comment's "1d,15" written as a bare 15.
        finish(c.saveProfile(QStringLiteral("Day"), QStringLiteral("5M/5M"), QStringLiteral("1"), QStringLiteral("days")));
        const QString onLogin = attribute(lastSentence(QStringLiteral("/ip/hotspot/user/profile/set")), QStringLiteral("on-login"));
        EXPECT_TRUE(onLogin.contains(QString::fromUtf8(k.amountLine))) << onLogin.toStdString();
        // Read back after the save's reload: still priced and keyed.
        ASSERT_EQ(c.profileList().first().name(), "Day");
        EXPECT_TRUE(HotspotProfilesController::isKeyed(c.profileList().first()));
        EXPECT_EQ(c.profileList().first().rateLimit(), "5M/5M");
    }
}

// A key with quotes and backslashes is read as the router reads its string and written back the
// same, however often the profile is saved.
TEST_F(HotspotProfilesControllerTest, AnEscapedKeyIsCarriedOverUnchanged) {
    const QString keyLine = QStringLiteral("local iVendoKey \"Shop \\\"1\\\" \\\\ \\$A\"");
    env.router().addProfile({{QStringLiteral("name"), QStringLiteral("Day")},
                             {QStringLiteral("on-login"), keyLine + QStringLiteral("\nlocal amt 20\nlocal val \"1d\"\n")}});
    HotspotProfilesController c;
    // Two rounds: the second save starts from the profile read back after the first, so any added
    // escaping would show up there.
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        finish(c.loadProfiles(true));
        ASSERT_EQ(c.profileList().size(), 2);
        EXPECT_EQ(c.profileList().first().vendoKey(), "Shop \"1\" \\ $A");
        c.openDialog(QVariant::fromValue(c.profileList().first()));
        finish(c.saveProfile(QStringLiteral("Day"), QString(), QStringLiteral("1"), QStringLiteral("days")));
        const QStringList set = lastSentence(QStringLiteral("/ip/hotspot/user/profile/set"));
        ASSERT_FALSE(set.isEmpty());
        EXPECT_TRUE(attribute(set, QStringLiteral("on-login")).contains(keyLine + QStringLiteral("\r\nlocal amt 20\r\n")))
            << attribute(set, QStringLiteral("on-login")).toStdString();
    }
}

TEST_F(HotspotProfilesControllerTest, DialogChecksAndARouterRefusalStayInTheDialog) {
    HotspotProfilesController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadProfiles(false));
    c.openDialog(QVariant());
    // Cleared so the check below can prove that the dialog checks sent nothing.
    env.router().clearReceived();

    // Checks run in order: the blank name is reported before the zero validity.
    finish(c.saveProfile(QStringLiteral("   "), QString(), QStringLiteral("0"), QStringLiteral("days")));
    EXPECT_EQ(c.errorText(), "Profile name is required.");
    finish(c.saveProfile(QStringLiteral("Day"), QString(), QStringLiteral("0"), QStringLiteral("days")));
    EXPECT_EQ(c.errorText(), "Validity must be greater than 0.");
    // A number too big for 64 bits counts as not greater than 0.
    finish(c.saveProfile(QStringLiteral("Day"), QString(), QStringLiteral("99999999999999999999"), QStringLiteral("days")));
    EXPECT_EQ(c.errorText(), "Validity must be greater than 0.");
    // Beyond what a RouterOS time holds: its seconds must fit 64 bits.
    finish(c.saveProfile(QStringLiteral("Day"), QString(), QStringLiteral("9223372036854775807"), QStringLiteral("days")));
    EXPECT_EQ(c.errorText(), "Validity is too long for RouterOS.");
    // 153722867280912931 minutes times 60 is 9223372036854775860 s, just past the qint64 maximum
    // of 9223372036854775807. A count in minutes can therefore overflow too, and the value above
    // in days goes far beyond it.
    finish(c.saveProfile(QStringLiteral("Day"), QString(), QStringLiteral("153722867280912931"), QStringLiteral("minutes")));
    EXPECT_EQ(c.errorText(), "Validity is too long for RouterOS.");
    EXPECT_TRUE(env.router().received().isEmpty());

    // The router already has a profile of that name.
    finish(c.saveProfile(QStringLiteral("default"), QString(), QStringLiteral("1"), QStringLiteral("days")));
    EXPECT_TRUE(c.dialogOpen());
    EXPECT_FALSE(c.saving());
    EXPECT_TRUE(c.errorText().startsWith(QStringLiteral("Failed to save hotspot profile: "))) << c.errorText().toStdString();
    EXPECT_TRUE(c.errorText().contains(QStringLiteral("already exists")));
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(HotspotProfilesControllerTest, WithoutTheTemplateTheLoadFailsAndTheDialogIsRefused) {
    env.router().addProfile({{QStringLiteral("name"), QStringLiteral("1 Day")}});
    QTemporaryDir empty;
    HotspotProfilesController c;
    // An empty directory holds no template file, so the load fails and the notice names the asset.
    c.setAssetsDir(empty.path());
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadProfiles(false));
    EXPECT_FALSE(c.loading());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(),
              "Failed to load hotspot profiles: Exception: Unable to load asset: \"assets/voucherType_Ticket2.txt\".");
    EXPECT_TRUE(c.profileList().isEmpty());

    // Without a template the dialog will not open, and an error notice says why.
    c.openDialog(QVariant());
    EXPECT_FALSE(c.dialogOpen());
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.at(1).at(0).toString(), "Ticket script template is not loaded yet.");
    EXPECT_EQ(notices.at(1).at(1).toInt(), int(AppNotificationVariant::Error));
}

TEST_F(HotspotProfilesControllerTest, AFailedReloadKeepsTheList) {
    env.router().addProfile({{QStringLiteral("name"), QStringLiteral("1 Day")}});
    HotspotProfilesController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadProfiles(false));
    ASSERT_EQ(c.profileList().size(), 2);
    // Only the profile print is trapped, with the request's tag copied onto both replies.
    env.router().setResponder([](const QStringList& sentence) -> std::optional<QByteArray> {
        if (sentence.value(0) != QLatin1String("/ip/hotspot/user/profile/print")) return std::nullopt;
        QStringList trap{QStringLiteral("!trap"), QStringLiteral("=message=not allowed")};
        QStringList done{QStringLiteral("!done")};
        if (const auto tag = fakes::FakeRouter::tagOf(sentence)) {
            trap << QStringLiteral(".tag=") + *tag;
            done << QStringLiteral(".tag=") + *tag;
        }
        return fakes::FakeRouter::encode({trap, done});
    });
    finish(c.loadProfiles(true));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(notices.at(0).at(0).toString().startsWith(QStringLiteral("Failed to load hotspot profiles: ")));
    // The failed reload leaves the earlier list in place.
    EXPECT_EQ(names(c), (QStringList{"1 Day", "default"}));
    EXPECT_FALSE(c.loading());
}

TEST_F(HotspotProfilesControllerTest, DeletesAProfileTrackedByItsKeyWhileBusy) {
    env.router().addProfile({{QStringLiteral("name"), QStringLiteral("1 Day")}});
    HotspotProfilesController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadProfiles(false));
    const HotspotUserProfileModel day = c.profileList().first();
    ASSERT_EQ(day.name(), "1 Day");

    // deleteProfile returns at once. Its key is marked as deleting straight away and cleared once
    // the reload has finished.
    c.deleteProfile(day);
    EXPECT_TRUE(c.isDeleting(day.id()));
    ASSERT_TRUE(waitUntil([&] { return notices.count() > 0 && !c.loading(); }));
    EXPECT_EQ(notices.at(0).at(0).toString(), "Hotspot profile deleted.");
    EXPECT_EQ(notices.at(0).at(1).toInt(), int(AppNotificationVariant::Delete));
    // The second word of the remove sentence is the profile's .id.
    EXPECT_EQ(lastSentence(QStringLiteral("/ip/hotspot/user/profile/remove")).value(1), "=.id=" + day.id());
    EXPECT_TRUE(c.deletingKeys().isEmpty());
    EXPECT_EQ(names(c), QStringList{"default"});
}

TEST_F(HotspotProfilesControllerTest, TheDefaultProfileIsRefused) {
    HotspotProfilesController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadProfiles(false));
    env.router().clearReceived();
    // " DEFAULT" is refused as the default profile despite its space and case, before any remove
    // is sent and without marking a key.
    finish(c.removeProfile(profile(QStringLiteral("*0"), QStringLiteral(" DEFAULT"))));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Default profile cannot be deleted.");
    EXPECT_EQ(notices.at(0).at(1).toInt(), int(AppNotificationVariant::Error));
    EXPECT_TRUE(lastSentence(QStringLiteral("/ip/hotspot/user/profile/remove")).isEmpty());
    EXPECT_TRUE(c.deletingKeys().isEmpty());
}

TEST_F(HotspotProfilesControllerTest, DemoModeShowsTheDemoCardAndRefusesSaving) {
    // These settings put the page in demo mode, as demoMode() confirms, even with the router's
    // real address.
    const AppSettingsModel demo(QString(), 5, true, env.router().host(), env.router().port(), QStringLiteral("admin"),
                                QStringLiteral("secret"), Value(QStringLiteral("usernamePassword")));
    finish(env.provider().selectConnection(env.seedConnection(QStringLiteral("Demo"), demo)));
    env.settle();
    HotspotProfilesController c;
    EXPECT_TRUE(c.demoMode());
    finish(c.loadProfiles(false));
    // In demo mode no profiles are listed.
    EXPECT_TRUE(c.profileList().isEmpty());
    c.openDialog(QVariant());
    finish(c.saveProfile(QStringLiteral("Day"), QString(), QStringLiteral("1"), QStringLiteral("days")));
    EXPECT_EQ(c.errorText(), "Hotspot profile management is not available in demo mode.");
}


// The placeholder is up, and said so, while the router's answer is awaited.
TEST_F(HotspotProfilesControllerTest, AReloadShowsThePlaceholderWhileTheRouterAnswers) {
    HotspotProfilesController c;
    finish(c.loadProfiles(false));
    ASSERT_FALSE(c.loading());
    QSignalSpy loading(&c, &HotspotProfilesController::loadingChanged);
    env.router().setReplyDelay(300);
    // load(true) is started without finish, so its state can be read while it is still in flight.
    c.load(true);
    // The read is under way: the flag is up before the load first waits.
    EXPECT_TRUE(c.loading());
    // One loadingChanged so far, for the flag going up.
    EXPECT_EQ(loading.count(), 1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !c.loading(); }));
    env.router().setReplyDelay(0);
    // The second loadingChanged is the flag coming down when the read ends.
    EXPECT_EQ(loading.count(), 2);
}

}  // namespace
}  // namespace pennawick
