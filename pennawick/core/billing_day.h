#pragma once
// The billing day: the calendar day at UTC+8, whatever the machine's time zone.
#include "core/clock.h"

#include <QDateTime>
#include <QString>

#include <chrono>

namespace pennawick::billing_day {

// The current instant shifted by eight hours and held as UTC, so its calendar fields are UTC+8's.
QDateTime manilaNow(const Clock& clock = Clock::system());

// "2025-03-07": the year, then month and day with two digits each.
QString currentBillingDateKey(const Clock& clock = Clock::system());

// Time until the next midnight at UTC+8; never negative, a full day exactly at midnight.
std::chrono::milliseconds durationUntilNextBillingDay(const Clock& clock = Clock::system());

}  // namespace pennawick::billing_day
