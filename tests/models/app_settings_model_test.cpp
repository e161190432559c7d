#include "models/app_settings_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <ctime>
#include <cstdlib>

using namespace pennawick;
using models_test::expectTypeErrorNaming;

namespace {

// Runs the body with the process's local time zone set to a POSIX TZ rule.
template<typename F>
void inTimeZone(const char* tz, F&& body) {
    const testing_support::TimeZoneScope zone(tz);
    body();
}

ValueMap withKey(const QString& key, Value v) {
    ValueMap m;
    m.insert(key, std::move(v));
    return m;
}

}  // namespace

TEST(AppSettingsModel, StrictReads) {
    const struct {
        const char* key;
        Value bad;
    } failing[] = {
        {"prefix", 5},
        {"codeLength", "5"},
        {"codeLength", 5.0},
        {"testMode", "true"},
        {"testMode", 1},
        {"mikrotikHost", 192},
        {"mikrotikPort", 8728.0},
        {"mikrotikPort", "8728"},
        {"mikrotikUsername", true},
        {"mikrotikPassword", 1.5},
        {"lastResetVouchersAt", 1714557600000},
    };
    for (const auto& f : failing) {
        const QString key = QString::fromLatin1(f.key);
        SCOPED_TRACE(f.key);
        expectTypeErrorNaming(key, [&] { AppSettingsModel::fromMap(withKey(key, f.bad)); });
        // The same key null reads with the default.
        EXPECT_EQ(AppSettingsModel::fromMap(withKey(key, Value())), AppSettingsModel());
    }
    EXPECT_EQ(AppSettingsModel::fromMap({}), AppSettingsModel());

    const AppSettingsModel defaults;
    EXPECT_EQ(defaults.prefix(), "");
    EXPECT_EQ(defaults.codeLength(), 5);
    EXPECT_FALSE(defaults.testMode());
    EXPECT_EQ(defaults.mikrotikHost(), "");
    EXPECT_EQ(defaults.mikrotikPort(), 8728);
    EXPECT_EQ(defaults.voucherCredentialMode(), "usernamePassword");
    EXPECT_FALSE(defaults.lastResetVouchersAt().has_value());
}

TEST(AppSettingsModel, CredentialModeTakesAnyValue) {
    const struct {
        Value stored;
        const char* mode;
    } cases[] = {
        {"username", "username"},       {"Username", "usernamePassword"}, {" username", "usernamePassword"},
        {1, "usernamePassword"},        {Value(), "usernamePassword"},    {"usernamePassword", "usernamePassword"},
        {ValueList{}, "usernamePassword"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppSettingsModel::fromMap(withKey("voucherCredentialMode", c.stored)).voucherCredentialMode(),
                  QString::fromLatin1(c.mode))
            << c.stored.textForm().toStdString();
        EXPECT_EQ(AppSettingsModel::normalizeVoucherCredentialMode(c.stored), QString::fromLatin1(c.mode));
    }
    EXPECT_EQ(AppSettingsModel().toMap().value("voucherCredentialMode"), Value("usernamePassword"));
}

TEST(AppSettingsModel, LastResetTextIsCarriedAsIso) {
    // Local times are read and written in the zone of the machine; fix it at UTC+8 here.
    inTimeZone("PHT-8", [] {
        const struct {
            const char* stored;
            Value written;  // null: none
            qint64 micros;  // since the epoch, checked when written is not null
        } cases[] = {
            {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.000Z", 1714557600000000},
            {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00.000Z", 1714557600000000},
            {"2024-05-01t10:00:00z", "2024-05-01T10:00:00.000Z", 1714557600000000},
            {"2024-05-01 10:00:00.123456Z", "2024-05-01T10:00:00.123456Z", 1714557600123456},
            {"2024-05-01T10:00:00.000100Z", "2024-05-01T10:00:00.000100Z", 1714557600000100},
            {"2024-05-01T10:00:00,5Z", "2024-05-01T10:00:00.500Z", 1714557600500000},
            {"2024-05-01T10:00:00.1234567Z", "2024-05-01T10:00:00.123456Z", 1714557600123456},
            {"2024-05-01T18:00:00+08:00", "2024-05-01T10:00:00.000Z", 1714557600000000},
            {"2024-05-01T02:30:00-0730", "2024-05-01T10:00:00.000Z", 1714557600000000},
            {"2024-05-01T18:00+08", "2024-05-01T10:00:00.000Z", 1714557600000000},
            {"20240501T100000Z", "2024-05-01T10:00:00.000Z", 1714557600000000},
            {"2024-05-01T18:00:00", "2024-05-01T18:00:00.000", 1714557600000000},
            {"2024-05-01 18:00:00.123456", "2024-05-01T18:00:00.123456", 1714557600123456},
            {"2024-05-01", "2024-05-01T00:00:00.000", 1714492800000000},
            {"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z", -1},
            {"0000-01-01T00:00:00.000Z", "0000-01-01T00:00:00.000Z", -62167219200000000},
            {"-0001-01-01T00:00:00.000Z", "-0001-01-01T00:00:00.000Z", -62198755200000000},
            {"-010000-01-01T00:00:00.000Z", "-010000-01-01T00:00:00.000Z", -377736739200000000},
            {"10000-01-01T00:00:00Z", "+010000-01-01T00:00:00.000Z", 253402300800000000},
            {"+275760-09-13T00:00:00.000Z", "+275760-09-13T00:00:00.000Z", 8640000000000000000},
            {"+275760-09-13T00:00:00.001Z", Value(), 0},
            {"not a date", Value(), 0},
            {"", Value(), 0},
            {"2024-02-30T00:00:00Z", Value(), 0},
            {"2024-13-01T00:00:00Z", Value(), 0},
            {"2024-05-01T24:00:00Z", Value(), 0},
            {"2024-05-01T10:60:00Z", Value(), 0},
            {"2024-05-01T10:00:00+25:00", Value(), 0},
            {"2024-05-01T10:00:00.Z", Value(), 0},
            {"2024-05-01T10:00:00Z trailing", Value(), 0},
            {"May 1, 2024", Value(), 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.stored);
            const auto s = AppSettingsModel::fromMap({{"lastResetVouchersAt", c.stored}});
            const Value written = s.toMap().value("lastResetVouchersAt");
            EXPECT_EQ(written, c.written) << written.textForm().toStdString();
            if (c.written.isNull()) {
                EXPECT_FALSE(s.lastResetVouchersAt().has_value());
                continue;
            }
            ASSERT_TRUE(s.lastResetVouchersAt().has_value());
            EXPECT_EQ(s.lastResetVouchersAt()->microsSinceEpoch(), c.micros);
            // What is written reads back as the same moment.
            EXPECT_EQ(AppSettingsModel::fromMap(s.toMap()), s);
        }
    });
}

TEST(AppSettingsModel, RoundTripAndEdits) {
    const ValueMap stored{
        {"prefix", "HS"},
        {"codeLength", 8},
        {"testMode", true},
        {"mikrotikHost", "ssl://10.0.0.1"},
        {"mikrotikPort", 8729},
        {"mikrotikUsername", "admin"},
        {"mikrotikPassword", "s3cret"},
        {"voucherCredentialMode", "username"},
        {"lastResetVouchersAt", "2024-05-01T10:00:00.123456Z"},
    };
    const auto s = AppSettingsModel::fromMap(stored);
    EXPECT_TRUE(s.testMode());
    const ValueMap written = s.toMap();
    EXPECT_EQ(written.keys(), stored.keys()) << "keys in the order of the settings";
    EXPECT_EQ(written, stored);
    EXPECT_EQ(AppSettingsModel::fromMap(written), s);

    const auto dialogEdit = s.copyWith("10.0.0.2", "pw", 8728, "ops", "Username");
    EXPECT_EQ(dialogEdit.mikrotikHost(), "10.0.0.2");
    EXPECT_EQ(dialogEdit.mikrotikPassword(), "pw");
    EXPECT_EQ(dialogEdit.mikrotikPort(), 8728);
    EXPECT_EQ(dialogEdit.mikrotikUsername(), "ops");
    EXPECT_EQ(dialogEdit.voucherCredentialMode(), "usernamePassword");
    EXPECT_EQ(dialogEdit.prefix(), "HS");
    EXPECT_EQ(dialogEdit.codeLength(), 8);
    EXPECT_FALSE(dialogEdit.testMode()) << "every edit leaves demo mode";
    EXPECT_EQ(dialogEdit.lastResetVouchersAt(), s.lastResetVouchersAt());

    const auto pageEdit = s.copyWith("h", "p", 1, "u", "username", 6, QStringLiteral(""));
    EXPECT_EQ(pageEdit.codeLength(), 6);
    EXPECT_EQ(pageEdit.prefix(), "");
    EXPECT_EQ(pageEdit.voucherCredentialMode(), "username");
    EXPECT_FALSE(pageEdit.testMode());
    EXPECT_EQ(pageEdit.toMap().value("lastResetVouchersAt"), Value("2024-05-01T10:00:00.123456Z"));
}
