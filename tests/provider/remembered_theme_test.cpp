// The theme remembered between runs: only ever a stand-in, so whatever the file holds, a start
// gets the operator's theme or nothing, and the file is never lost or left half written.
#include "providers/remembered_theme.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using pennawick::RememberedTheme;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(RememberedTheme, ReadsOnlyAWholeEntryOfThatOperator) {
    struct Case {
        const char* what;
        QByteArray file;  // null: no file
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"no file", QByteArray(), std::nullopt},
        {"light", R"({"uid":"op","darkMode":false})", false},
        {"dark", R"({"uid":"op","darkMode":true})", true},
        {"another operator's", R"({"uid":"other","darkMode":false})", std::nullopt},
        {"empty", "", std::nullopt},
        {"not JSON", "darkMode=false", std::nullopt},
        {"a list", R"([{"uid":"op","darkMode":false}])", std::nullopt},
        {"darkMode as text", R"({"uid":"op","darkMode":"false"})", std::nullopt},
        {"darkMode as a number", R"({"uid":"op","darkMode":0})", std::nullopt},
        {"no uid", R"({"darkMode":false})", std::nullopt},
        {"cut short", R"({"uid":"op","darkMo)", std::nullopt},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("theme.json");
        if (!c.file.isNull()) writeFile(path, c.file);
        EXPECT_EQ(RememberedTheme(path).darkModeOf("op"), c.expected) << c.what;
        // A damaged file is left as it was.
        if (!c.file.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.file) << c.what;
        }
    }
}

TEST(RememberedTheme, RemembersTheLastOperatorsThemeOverAnyFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("sub/theme.json");
    RememberedTheme theme(path);
    theme.remember("op", false);
    EXPECT_EQ(theme.darkModeOf("op"), false);
    theme.remember("op", true);
    EXPECT_EQ(theme.darkModeOf("op"), true);
    theme.remember("next", false);
    EXPECT_EQ(theme.darkModeOf("next"), false);
    EXPECT_EQ(theme.darkModeOf("op"), std::nullopt);
    writeFile(path, "{broken");
    theme.remember("op", false);
    EXPECT_EQ(theme.darkModeOf("op"), false);
    // Nowhere to keep it: nothing read, nothing written.
    RememberedTheme none;
    none.remember("op", false);
    EXPECT_EQ(none.darkModeOf("op"), std::nullopt);
}

}  // namespace
