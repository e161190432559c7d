#include "models/generated_voucher_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;

TEST(GeneratedVoucherModel, MinutesAsText) {
    const struct {
        qint64 minutes;
        const char* text;
    } cases[] = {
        {-5, "None"}, {0, "None"}, {1, "1 mins"}, {45, "45 mins"}, {60, "1 hr"}, {61, "1 hr and 1 mins"},
        {90, "1 hr and 30 mins"}, {1440, "24 hr"}, {1500, "25 hr"}, {10081, "168 hr and 1 mins"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeneratedVoucherModel::formatMinutes(c.minutes), QString::fromLatin1(c.text)) << c.minutes;
        EXPECT_EQ(GeneratedVoucherModel("ABC23", 20, c.minutes, 0).formattedValidity(), QString::fromLatin1(c.text));
    }
}
