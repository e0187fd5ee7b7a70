// The stored date-time form, which decides whether a hand-entered notice is listed. The typed form is
// tested through the notice form that reads it (manual_test.cpp).
#include "platform/local_time.hpp"

#include <gtest/gtest.h>

namespace {

using tavrino::platform::parse_local_date_time;

TEST(StoredDateTime, ReadsOnlyTheExactFormOnTheCalendar) {
    // Single-digit fields are accepted, and seconds may go up to 61. 2024 is a leap year, so its
    // February 29 is valid.
    const char* accepted[] = {"2026-11-11 14:00:00", "2026-1-5 9:5:0", "2024-02-29 23:59:59", "2026-12-31 23:59:61"};
    for (const char* text : accepted) EXPECT_TRUE(parse_local_date_time(text)) << text;
    // Rejected: any other separator, missing or extra fields, fullwidth digits, a trailing space,
    // a year of five digits or 0000, days outside the month, hour 24, minute 60 and second 62.
    const char* refused[] = {"2026-11-11T14:00:00",  "2026-11-11  14:00:00",    "2026-11-11\t14:00:00",
                             "2026-11-11 14:00",     "２０２６-11-11 14:00:00", "2026-11-11 14:00:00 ",
                             "2026-11-11 14:00:000", "02026-11-11 14:00:00",    "2025-02-29 10:00:00",
                             "2026-11-31 10:00:00",  "2026-11-11 24:00:00",     "2026-11-11 14:60:00",
                             "2026-11-11 14:00:62",  "0000-01-01 00:00:00",     "",
                             "2026-11-11 14:00:0x"};
    for (const char* text : refused) EXPECT_FALSE(parse_local_date_time(text)) << text;
}

TEST(StoredDateTime, OrdersMomentsAcrossDaysMonthsAndLeapYears) {
    // The result can be dereferenced, so it holds a count of seconds once parsing succeeds.
    auto seconds = [](const char* text) { return *parse_local_date_time(text); };
    EXPECT_EQ(seconds("2026-11-11 14:00:01") - seconds("2026-11-11 14:00:00"), 1);
    EXPECT_EQ(seconds("2026-03-01 00:00:00") - seconds("2026-02-28 23:59:59"), 1);
    // 2024 has a February 29, so February 28 to March 1 spans two days.
    EXPECT_EQ(seconds("2024-03-01 00:00:00") - seconds("2024-02-28 00:00:00"), 2 * 86400);
    // 2026 is not a leap year, so the whole year is 365 days.
    EXPECT_EQ(seconds("2027-01-01 00:00:00") - seconds("2026-01-01 00:00:00"), 365 * 86400);
}

}  // namespace
