#pragma once
// Local date-times as the views use them: naive wall-clock values of the machine's time zone.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::platform {

// A naive local date-time as seconds on a uniform scale, for comparisons and arithmetic.
using LocalSeconds = long long;

LocalSeconds local_now();
LocalSeconds to_local_seconds(std::chrono::system_clock::time_point moment);

// A day that exists on the (proleptic Gregorian) calendar; months count from 1.
bool valid_date(long long year, unsigned month, unsigned day);

// A date and time of day read from text; `second` is 0 for a form without seconds.
struct DateTime {
    int year, month, day, hour, minute, second;
};

// The two forms date-times are read in. Both have a year of exactly four digits, one or two digits for
// each other part, a day that exists on the calendar (from year 1) and a time within the day.
enum class DateTimeForm {
    // "%Y-%m-%d %H:%M:%S" as this program and the service write it: ASCII digits and one space. A second
    // may be 60 or 61, as leap seconds are written.
    Stored,
    // "%Y-%m-%d %H:%M" as a person types it: digits of any script, and any run of white space between
    // the date and the time.
    TypedMinute,
};

// The whole text read in that form; nothing when it does not match.
std::optional<DateTime> read_date_time(std::string_view text, DateTimeForm form);

// The stored form as seconds on the local scale; nothing when it does not match.
std::optional<LocalSeconds> parse_local_date_time(std::string_view text);

// A moment's local time as text in a strftime form.
std::string format_local(std::chrono::system_clock::time_point moment, const char* form);

}  // namespace tavrino::platform
