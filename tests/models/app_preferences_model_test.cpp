#include "models/app_preferences_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;

TEST(AppPreferencesModel, DarkModeIsAStrictFlag) {
    EXPECT_FALSE(AppPreferencesModel::fromMap({}).darkMode());
    EXPECT_FALSE(AppPreferencesModel::fromMap({{"darkMode", Value()}}).darkMode());
    EXPECT_TRUE(AppPreferencesModel::fromMap({{"darkMode", true}}).darkMode());
    for (const Value& bad : {Value("true"), Value(1), Value(ValueMap{})})
        models_test::expectTypeErrorNaming("darkMode", [&] { AppPreferencesModel::fromMap({{"darkMode", bad}}); });

    for (bool dark : {false, true}) {
        const AppPreferencesModel p(dark);
        EXPECT_EQ(p.toMap(), (ValueMap{{"darkMode", dark}}));
        EXPECT_EQ(AppPreferencesModel::fromMap(p.toMap()), p);
    }
}
