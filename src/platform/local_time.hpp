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

// "%Y-%m-%d %H:%M:%S" read strictly as a calendar date and time; nothing when it does not match.
std::optional<LocalSeconds> parse_local_date_time(std::string_view text);

// A moment's local time as text in a strftime form.
std::string format_local(std::chrono::system_clock::time_point moment, const char* form);

}  // namespace tavrino::platform
