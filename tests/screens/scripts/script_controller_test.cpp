// The Script page's rules, the login script's copy and save (byte for byte), and the voucher-type
// list, add dialog, picker and delete on the signed-in fixture.
#include "screens/scripts/script_controller.h"

#include "models/hotspot_user_profile_model.h"
#include "platform/user_folders.h"
#include "providers/app_provider.h"
#include "services/ticket_script.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "theme/app_fonts.h"
#include "widgets/app_notification.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <cmath>

namespace pennawick {
namespace {

using testing_support::finish;

// --- Rules ---

struct AmountCase {
    const char* text;
    double amount;
};

class AmountInputTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountInputTest, Reads) {
    EXPECT_EQ(ScriptController::parseAmountInput(QString::fromUtf8(GetParam().text)), GetParam().amount);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AmountInputTest,
    ::testing::Values(AmountCase{"PHP 1,250.50", 1250.5}, AmountCase{"p 20", 20}, AmountCase{"php20", 20},
                      AmountCase{"P 50", 50}, AmountCase{"pHp  7", 7}, AmountCase{"1,000", 1000},
                      AmountCase{"  12.5  ", 12.5}, AmountCase{"-5", -5}, AmountCase{"1e3", 1000},
                      AmountCase{"NaN", 0}, AmountCase{"Infinity", 0}, AmountCase{"1e400", 0}, AmountCase{"", 0},
                      AmountCase{"abc", 0}, AmountCase{"20 pesos", 0}, AmountCase{"0x10", 0}));

VendoModel vendo(QString id, QString name, QString key, QString vlan) {
    return VendoModel(std::move(id), std::move(name), std::move(key), std::move(vlan), QDateTime(), QDateTime());
}

TEST(ScriptRulesTest, VendoLabelsAndTheirSearch) {
    EXPECT_EQ(ScriptController::vendoLabel(vendo("v1", "Shop", "ABC12", "10")), "Shop - ABC12 - VLAN 10");
    EXPECT_EQ(ScriptController::vendoLabel(vendo("v1", "Shop", "ABC12", "  ")), "Shop - ABC12 - No VLAN");
    EXPECT_EQ(ScriptController::vendoLabel(vendo("v1", "Shop", "ABC12", "")), "Shop - ABC12 - No VLAN");

    const QList<VendoModel> all{vendo("a", "Annex", "K10ZZ", ""), vendo("b", "Bakery", "QQQQQ", "110"),
                                vendo("c", "Canteen", "ZZZZZ", "20"), vendo("d", "Lobby 10", "YYYYY", "")};
    auto ids = [](const QList<VendoModel>& list) {
        QStringList out;
        for (const auto& v : list) out << v.vendoId();
        return out;
    };
    EXPECT_EQ(ids(ScriptController::filterVendos(all, QString())), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(ids(ScriptController::filterVendos(all, QStringLiteral("  10 "))), (QStringList{"a", "b", "d"}));
    EXPECT_EQ(ids(ScriptController::filterVendos(all, QStringLiteral("CANT"))), QStringList{"c"});
    EXPECT_EQ(ids(ScriptController::filterVendos(all, QStringLiteral("zz"))), (QStringList{"a", "c"}));
    EXPECT_TRUE(ScriptController::filterVendos(all, QStringLiteral("nothing")).isEmpty());

    EXPECT_EQ(ScriptController::deleteQuestion(QStringLiteral("P20 - Shop")), "Delete \"P20 - Shop\"?");
}

// --- On the fixture ---

class ScriptControllerTest : public ::testing::Test {
protected:
    static QByteArray assetBytes(const char* name) {
        QFile f(appAssetsDir() + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray fileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The add dialog open with a vendo chosen in the picker.
    void openWithVendo(ScriptController& c, const VendoModel& v) {
        finish(c.loadTicketTemplate());
        finish(c.showAddDialog());
        ASSERT_TRUE(c.addDialogOpen());
        finish(c.showPicker());
        ASSERT_TRUE(c.pickerOpen());
        c.pickVendo(v.vendoId());
        ASSERT_FALSE(c.pickerOpen());
        ASSERT_EQ(c.selectedVendoId(), v.vendoId());
    }

    testing_support::AppFixture env;
};

TEST_F(ScriptControllerTest, CopiesAndSavesTheLoginScriptByteForByte) {
    ScriptController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    EXPECT_TRUE(c.loginScriptLoading());
    finish(c.loadLoginScript());
    EXPECT_FALSE(c.loginScriptLoading());
    const QByteArray asset = assetBytes(ScriptController::kLoginScriptAsset);
    ASSERT_FALSE(asset.isEmpty());
    EXPECT_EQ(c.loginScript().toUtf8(), asset);

    c.copyScript(c.loginScript());
    EXPECT_EQ(env.clipboard().copied, QStringList{c.loginScript()});
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Script copied to clipboard.");
    EXPECT_EQ(notices.at(0).at(1).toInt(), int(AppNotificationVariant::Copy));

    const QString expected = *env.folders().downloads() + QStringLiteral("/login-script.txt");
    for (int round = 0; round < 2; ++round) {  // the second save replaces the first
        const auto path = c.saveLoginScript();
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, expected);
        EXPECT_EQ(fileBytes(expected), asset);
        EXPECT_EQ(notices.last().at(0).toString(), "Script saved to: " + expected);
        EXPECT_EQ(notices.last().at(1).toInt(), int(AppNotificationVariant::Download));
    }
}

TEST_F(ScriptControllerTest, ALoginScriptWithCrLfAndNonAsciiStaysExact) {
    QTemporaryDir assets;
    const QByteArray bytes = "# caf\xc3\xa9\r\n:log info \"one\"\r\n\n:put 2\r\n";
    QFile f(assets.filePath(QStringLiteral("login-script.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ScriptController c;
    c.setAssetsDir(assets.path());
    finish(c.loadLoginScript());
    EXPECT_TRUE(c.loginScript().contains(QStringLiteral("\r\n:log")));
    c.copyScript(c.loginScript());
    EXPECT_EQ(env.clipboard().copied.value(0).toUtf8(), bytes);
    const auto path = c.saveLoginScript();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(fileBytes(*path), bytes);
}

TEST_F(ScriptControllerTest, WithoutDownloadsTheScriptGoesToDocuments) {
    ScriptController c;
    finish(c.loadLoginScript());
    QSignalSpy notices(&c, &PageController::noticeShown);
    FixedUserFolders onlyDocuments(QString(), *env.folders().documents());
    UserFolders::setCurrent(&onlyDocuments);
    const auto path = c.saveLoginScript();
    UserFolders::setCurrent(&env.folders());
    const QString expected = *env.folders().documents() + QStringLiteral("/login-script.txt");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, expected);
    EXPECT_EQ(fileBytes(expected), assetBytes(ScriptController::kLoginScriptAsset));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Script saved to: " + expected);
}

TEST_F(ScriptControllerTest, AFailedSaveShowsAnErrorNotice) {
    ScriptController c;
    finish(c.loadLoginScript());
    QSignalSpy notices(&c, &PageController::noticeShown);

    FixedUserFolders none{QString(), QString()};
    UserFolders::setCurrent(&none);
    EXPECT_FALSE(c.saveLoginScript().has_value());
    // A "folder" that is a plain file cannot take the script (permissions do not stop root).
    const QString plainFile = env.folder() + QStringLiteral("/not-a-folder");
    QFile blocker(plainFile);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FixedUserFolders broken(plainFile, *env.folders().documents());
    UserFolders::setCurrent(&broken);
    EXPECT_FALSE(c.saveLoginScript().has_value());
    UserFolders::setCurrent(&env.folders());

    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Failed to save script: no downloads or documents folder.");
    EXPECT_TRUE(notices.at(1).at(0).toString().startsWith(QStringLiteral("Failed to save script: ")));
    EXPECT_EQ(notices.at(1).at(1).toInt(), int(AppNotificationVariant::Error));
    // Nothing went to documents instead.
    EXPECT_FALSE(QFile::exists(*env.folders().documents() + QStringLiteral("/login-script.txt")));
}

TEST_F(ScriptControllerTest, MissingAssetsAreReportedAndAddingIsRefused) {
    QTemporaryDir empty;
    ScriptController c;
    c.setAssetsDir(empty.path());
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadLoginScript());
    finish(c.loadTicketTemplate());
    EXPECT_FALSE(c.loginScriptLoading());
    EXPECT_FALSE(c.templateLoading());
    EXPECT_TRUE(c.loginScript().isEmpty());
    finish(c.showAddDialog());
    EXPECT_FALSE(c.addDialogOpen());
    ASSERT_EQ(notices.count(), 3);
    EXPECT_EQ(notices.at(0).at(0).toString(),
              "Failed to load login script: Exception: Unable to load asset: \"assets/login-script.txt\".");
    EXPECT_EQ(notices.at(1).at(0).toString(),
              "Failed to load ticket script template: Exception: Unable to load asset: \"assets/voucherType_Ticket2.txt\".");
    EXPECT_EQ(notices.at(2).at(0).toString(), "Ticket script template is not loaded yet.");
}

TEST_F(ScriptControllerTest, TheTemplateStillLoadingRefusesTheDialog) {
    ScriptController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.showAddDialog());
    EXPECT_FALSE(c.addDialogOpen());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Ticket script template is not loaded yet.");
}

TEST_F(ScriptControllerTest, AddsAVoucherTypeThroughThePicker) {
    const VendoModel shop = env.seedVendo(QStringLiteral("Shop"), QStringLiteral("ABC12"), QStringLiteral("10"));
    ScriptController c;
    QAbstractItemModelTester tester(c.voucherTypes(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy notices(&c, &PageController::noticeShown);
    finish(c.loadScriptData());
    EXPECT_FALSE(c.scriptDataLoading());
    EXPECT_EQ(c.voucherTypes()->count(), 0);

    openWithVendo(c, shop);
    EXPECT_EQ(c.selectedVendoLabel(), "Shop - ABC12 - VLAN 10");
    finish(c.createVoucherType(QStringLiteral("P 20"), QStringLiteral("3"), QStringLiteral("hours")));
    EXPECT_FALSE(c.addDialogOpen());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Voucher type script added.");
    EXPECT_EQ(notices.at(0).at(1).toInt(), int(AppNotificationVariant::Success));

    const auto scripts = env.provider().voucherTypeScripts();
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts.first().vendoKey(), "ABC12");
    EXPECT_EQ(scripts.first().validity(), "3h");
    EXPECT_EQ(scripts.first().amount(), 20.0);
    EXPECT_EQ(scripts.first().title(), "P20 - Shop");
    EXPECT_EQ(scripts.first().script(),
              ticket_script::renderVoucherTypeScript(c.ticketTemplate(), QStringLiteral("3h"), QStringLiteral("ABC12"), 20));
    EXPECT_TRUE(scripts.first().script().contains(QStringLiteral("local iVendoKey \"ABC12\"\r\nlocal amt 20\r\nlocal val \"3h\"")));
    EXPECT_EQ(c.voucherTypes()->count(), 1);
    EXPECT_TRUE(ScriptController::tileSubtitle(scripts.first()).startsWith(QStringLiteral("3h - key ABC12 - ")));
}

TEST_F(ScriptControllerTest, DialogChecksStopAtTheFirstFailure) {
    const VendoModel shop = env.seedVendo(QStringLiteral("Shop"), QStringLiteral("ABC12"));
    ScriptController c;
    finish(c.loadTicketTemplate());
    finish(c.showAddDialog());
    ASSERT_TRUE(c.addDialogOpen());
    finish(c.createVoucherType(QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("days")));
    EXPECT_EQ(c.errorText(), "Amount must be greater than 0.");
    finish(c.createVoucherType(QStringLiteral("php50"), QStringLiteral("0"), QStringLiteral("days")));
    EXPECT_EQ(c.errorText(), "Please select a vendo.");
    finish(c.showPicker());
    c.pickVendo(shop.vendoId());
    EXPECT_TRUE(c.errorText().isEmpty());  // choosing a vendo clears the error
    finish(c.createVoucherType(QStringLiteral("php50"), QStringLiteral("0"), QStringLiteral("days")));
    EXPECT_EQ(c.errorText(), "Validity must be greater than 0.");
    EXPECT_TRUE(env.provider().voucherTypeScripts().isEmpty());
    EXPECT_TRUE(c.addDialogOpen());
}

// Amounts as the router gets them: a whole one as a number, any other as text ("12.50"), and the
// profile reader reads each back as the amount typed; amounts and validities the router cannot
// hold are refused before anything is stored.
TEST_F(ScriptControllerTest, AmountsAndValiditiesTheRouterHolds) {
    const VendoModel shop = env.seedVendo(QStringLiteral("Shop"), QStringLiteral("ABC12"));
    const struct {
        const char* amount;
        const char* validity;
        const char* unit;
        const char* error;    // none when stored
        const char* line;     // the amount line of the stored script
        double readBack;
    } cases[] = {
        {"20", "1", "days", nullptr, "local amt 20", 20},
        {"20.5", "1", "days", nullptr, "local amt \"20.50\"", 20.5},
        {"12.50", "1", "days", nullptr, "local amt \"12.50\"", 12.5},
        {"PHP 1,250.75", "1", "days", nullptr, "local amt \"1250.75\"", 1250.75},
        {"0.001", "1", "days", "Amount must be at least P 0.01.", nullptr, 0},
        {"1e20", "1", "days", "Amount is too large for RouterOS.", nullptr, 0},
        {"9223372036854775808", "1", "days", "Amount is too large for RouterOS.", nullptr, 0},
        {"20", "153722867280912931", "minutes", "Validity is too long for RouterOS.", nullptr, 0},
        {"20", "9223372036854775807", "days", "Validity is too long for RouterOS.", nullptr, 0},
        {"20", "153722867280912930", "minutes", nullptr, "local amt 20", 20},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.amount) + " " + k.validity + " " + k.unit);
        const qsizetype before = env.provider().voucherTypeScripts().size();
        ScriptController c;
        openWithVendo(c, shop);
        finish(c.createVoucherType(QString::fromLatin1(k.amount), QString::fromLatin1(k.validity),
                                   QString::fromLatin1(k.unit)));
        const auto scripts = env.provider().voucherTypeScripts();
        if (k.error) {
            EXPECT_EQ(c.errorText(), QString::fromLatin1(k.error));
            EXPECT_TRUE(c.addDialogOpen());
            EXPECT_EQ(scripts.size(), before);
            continue;
        }
        EXPECT_FALSE(c.addDialogOpen()) << c.errorText().toStdString();
        ASSERT_EQ(scripts.size(), before + 1);
        const QString script = scripts.first().script();
        EXPECT_TRUE(script.contains(QStringLiteral("\r\n") + QString::fromLatin1(k.line) + QStringLiteral("\r\n")))
            << script.toStdString();
        EXPECT_EQ(scripts.first().amount(), k.readBack);
        const auto profile = HotspotUserProfileModel::fromMap({{"name", "p"}, {"on-login", script}});
        EXPECT_EQ(profile.amount(), k.readBack);
        EXPECT_EQ(profile.validity(), QString::fromLatin1(k.validity) + QString::fromLatin1(k.unit).left(1));
        EXPECT_EQ(profile.vendoKey(), "ABC12");
    }
}

TEST_F(ScriptControllerTest, AStoreFailureKeepsTheDialogOpenWithItsText) {
    const VendoModel shop = env.seedVendo(QStringLiteral("Shop"), QStringLiteral("ABC12"));
    ScriptController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    openWithVendo(c, shop);
    env.store().failWhen = [](const QString& path, bool) { return path.contains(QStringLiteral("voucher_type_scripts")); };
    finish(c.createVoucherType(QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("days")));
    env.store().failWhen = nullptr;
    EXPECT_TRUE(c.addDialogOpen());
    EXPECT_FALSE(c.saving());
    EXPECT_TRUE(c.errorText().startsWith(QStringLiteral("Failed to save voucher type: "))) << c.errorText().toStdString();
    EXPECT_EQ(c.selectedVendoId(), shop.vendoId());
    EXPECT_EQ(notices.count(), 0);
    // It can be sent again.
    finish(c.createVoucherType(QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("days")));
    EXPECT_FALSE(c.addDialogOpen());
    EXPECT_EQ(env.provider().voucherTypeScripts().size(), 1);
}

TEST_F(ScriptControllerTest, ADialogClosedDuringTheSaveDropsTheFailureText) {
    const VendoModel shop = env.seedVendo(QStringLiteral("Shop"), QStringLiteral("ABC12"));
    ScriptController c;
    openWithVendo(c, shop);
    env.store().failWhen = [](const QString& path, bool) { return path.contains(QStringLiteral("voucher_type_scripts")); };
    env.store().gate.close();
    c.create(QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("days"));
    EXPECT_TRUE(c.saving());
    c.closeAddDialog();
    env.store().gate.open();
    env.settle();
    env.store().failWhen = nullptr;
    EXPECT_FALSE(c.addDialogOpen());
    EXPECT_TRUE(c.errorText().isEmpty());
}

TEST_F(ScriptControllerTest, AFailedScriptReadIsReportedAndClearsLoading) {
    ScriptController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    env.store().failWhen = [](const QString& path, bool) { return path.contains(QStringLiteral("voucher_type_scripts")); };
    finish(c.loadScriptData());
    env.store().failWhen = nullptr;
    EXPECT_FALSE(c.scriptDataLoading());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(notices.at(0).at(0).toString().startsWith(QStringLiteral("Failed to load script data: ")))
        << notices.at(0).at(0).toString().toStdString();
}

TEST_F(ScriptControllerTest, ThePickerShowsTheFirstEightyMatches) {
    for (int i = 0; i < 120; ++i)
        env.seedVendo(QStringLiteral("Vendo %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')),
                      i == 7 ? QStringLiteral("110") : QString());
    ScriptController c;
    finish(c.loadTicketTemplate());
    finish(c.showAddDialog());
    finish(c.showPicker());
    EXPECT_EQ(c.pickerVendos()->count(), 80);
    EXPECT_EQ(c.pickerMatchCount(), 120);
    EXPECT_EQ(c.pickerMoreText(), "Showing first 80 of 120. Keep typing to narrow results.");
    // "10" is in the names (and keys) of 010, 100-109 and 110, and in the VLAN 110 of 007.
    c.setPickerQuery(QStringLiteral("10"));
    EXPECT_EQ(c.pickerMatchCount(), 13);
    EXPECT_TRUE(c.pickerMoreText().isEmpty());
    EXPECT_EQ(c.pickerVendos()->get(0).value<VendoModel>().name(), "Vendo 007");
    c.setPickerQuery(QStringLiteral("zzz"));
    EXPECT_EQ(c.pickerVendos()->count(), 0);
    c.closePicker();
    EXPECT_FALSE(c.pickerOpen());
    EXPECT_FALSE(c.hasSelectedVendo());
}

TEST_F(ScriptControllerTest, DeletesAVoucherType) {
    const VendoModel shop = env.seedVendo(QStringLiteral("Shop"), QStringLiteral("ABC12"));
    const auto stored = finish(env.provider().createVoucherTypeScript(QStringLiteral("s"), QStringLiteral("1d"), shop, 20));
    ASSERT_TRUE(stored.has_value());
    ScriptController c;
    QSignalSpy notices(&c, &PageController::noticeShown);
    EXPECT_EQ(c.voucherTypes()->count(), 1);

    env.store().failWhen = [](const QString& path, bool) { return path.contains(QStringLiteral("voucher_type_scripts")); };
    finish(c.removeVoucherType(stored->scriptId()));
    env.store().failWhen = nullptr;
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(notices.at(0).at(0).toString().startsWith(QStringLiteral("Failed to delete voucher type: ")));
    EXPECT_EQ(c.voucherTypes()->count(), 1);

    finish(c.removeVoucherType(stored->scriptId()));
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.at(1).at(0).toString(), "Voucher type deleted.");
    EXPECT_EQ(notices.at(1).at(1).toInt(), int(AppNotificationVariant::Delete));
    EXPECT_EQ(c.voucherTypes()->count(), 0);
}


// The tab's spinner is up, and said so, before the store is asked.
TEST_F(ScriptControllerTest, ARefreshShowsTheSpinnerBeforeItReads) {
    ScriptController c;
    finish(c.loadScriptData());
    ASSERT_FALSE(c.scriptDataLoading());
    QSignalSpy loading(&c, &ScriptController::loadingChanged);
    std::optional<bool> atRead;
    qsizetype signalledAtRead = 0;
    env.store().failWhen = [&](const QString&, bool) {
        if (!atRead) {
            atRead = c.voucherTabLoading();
            signalledAtRead = loading.count();
        }
        return false;
    };
    c.refreshScriptData();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !c.scriptDataLoading(); }));
    env.store().failWhen = nullptr;
    ASSERT_TRUE(atRead);
    EXPECT_TRUE(*atRead);
    EXPECT_EQ(signalledAtRead, 1);
}

}  // namespace
}  // namespace pennawick
