/*
 * Converts time_t values to local calendar parts and back: local_parts picks the platform's
 * reentrant localtime call, format_local and local_time_at build on it, and to_weekday uses
 * local_time_at to step off weekends.
 */
#include "clock.hpp"

namespace demo {

std::tm local_parts(std::time_t time) {
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &time);
#else
    localtime_r(&time, &parts);
#endif
    return parts;
}

std::string format_local(std::time_t time, const char* pattern) {
    std::tm parts = local_parts(time);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, pattern, &parts);
    // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string.
    return std::string(text, length);
}

std::time_t local_time_at(std::time_t day, int add_days, int hour, int minute) {
    std::tm parts = local_parts(day);
    parts.tm_mday += add_days;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = 0;
    // Let mktime decide daylight saving for the new date.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

std::time_t to_weekday(std::time_t time, Shift shift) {
    std::tm parts = local_parts(time);
    int days = 0;
    // Saturday (6) moves +2 days to Monday or −1 to Friday; Sunday (0) moves +1 or −2. The hour
    // and minute are kept.
    if (parts.tm_wday == 6)
        days = shift == Shift::Forward ? 2 : -1;
    else if (parts.tm_wday == 0)
        days = shift == Shift::Forward ? 1 : -2;
    if (days == 0) return time;
    return local_time_at(time, days, parts.tm_hour, parts.tm_min);
}

}  // namespace demo
