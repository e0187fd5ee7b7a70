#pragma once
// Local-time helpers. Times are std::time_t; texts use the service's formats.

#include <ctime>
#include <string>

namespace demo {

inline constexpr const char* TIME_FORMAT = "%Y-%m-%d %H:%M:%S";
inline constexpr const char* DEADLINE_FORMAT = "%Y-%m-%d %H:%M";

std::tm local_parts(std::time_t time);
std::string format_local(std::time_t time, const char* pattern);

// The moment at hour:minute local time, add_days days after the day that holds `day`.
std::time_t local_time_at(std::time_t day, int add_days, int hour, int minute);

// Moves a time off Saturday and Sunday: forward to Monday or back to Friday.
enum class Shift { Forward, Back };
std::time_t to_weekday(std::time_t time, Shift shift);

// Rounds down to a multiple of ten minutes; opening times look hand-set that way.
inline std::time_t round_to_ten_minutes(std::time_t time) {
    return time - time % 600;
}

}  // namespace demo
