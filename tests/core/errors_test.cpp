#include "core/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pennawick;
using namespace std::chrono;

TEST(ErrorText, EachKindHasItsForm) {
    struct Case {
        std::exception_ptr error;
        QString text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(AppException("Router unreachable")), "Exception: Router unreachable"},
        {std::make_exception_ptr(StateError("No element")), "Bad state: No element"},
        {std::make_exception_ptr(FormatException("bad date")), "FormatException: bad date"},
        {std::make_exception_ptr(TypeError("Invalid value for \"x\"")), "Invalid value for \"x\""},
        {std::make_exception_ptr(TimeoutException(seconds(180), "Voucher")), "TimeoutException after 0:03:00.000000: Voucher"},
        {std::make_exception_ptr(std::runtime_error("plain std")), "plain std"},
        {std::make_exception_ptr(42), "Unknown error"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorText(c.error), c.text);
    EXPECT_EQ(errorText(std::exception_ptr()), QString());
}

TEST(ErrorText, WhatIsTheTextFormInUtf8) {
    AppException e(QStringLiteral("₱50.00 minimum"));
    EXPECT_STREQ(e.what(), "Exception: ₱50.00 minimum");
}

TEST(ErrorText, TimeoutWithoutMessageHasNoColon) {
    EXPECT_EQ(TimeoutException(seconds(5), QString()).text(), "TimeoutException after 0:00:05.000000");
}

TEST(FormatDuration, HoursUnpaddedRestPadded) {
    const std::pair<microseconds, QString> cases[] = {
        {microseconds(0), "0:00:00.000000"},
        {seconds(180), "0:03:00.000000"},
        {milliseconds(4500), "0:00:04.500000"},
        {microseconds(1), "0:00:00.000001"},
        {hours(100) + minutes(1) + seconds(1), "100:01:01.000000"},
        {-seconds(1), "-0:00:01.000000"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(formatDuration(d), text) << d.count();
}

TEST(WithoutExceptionPrefix, RemovesOnlyTheFirst) {
    EXPECT_EQ(withoutExceptionPrefix("Exception: Exception: x"), "Exception: x");
    EXPECT_EQ(withoutExceptionPrefix("Failed: Exception: x"), "Failed: x");
    EXPECT_EQ(withoutExceptionPrefix("Cash in failed. Please try again."), "Cash in failed. Please try again.");
}
