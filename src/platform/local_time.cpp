#include "platform/local_time.hpp"

#include <ctime>

#include "platform/platform.hpp"

namespace tavrino::platform {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(long long year, unsigned month, unsigned day) {
    year -= month <= 2;
    long long era = (year >= 0 ? year : year - 399) / 400;
    unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

bool leap(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(long long year, unsigned month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

LocalSeconds seconds_of(long long year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Reads one to `most` ASCII digits at `position`.
std::optional<unsigned> read_digits(std::string_view text, std::size_t& position, std::size_t least, std::size_t most) {
    std::size_t start = position;
    unsigned value = 0;
    while (position < text.size() && position - start < most && text[position] >= '0' && text[position] <= '9')
        value = value * 10 + static_cast<unsigned>(text[position++] - '0');
    if (position - start < least) return std::nullopt;
    return value;
}

bool expect(std::string_view text, std::size_t& position, char c) {
    if (position >= text.size() || text[position] != c) return false;
    ++position;
    return true;
}

}  // namespace

bool valid_date(long long year, unsigned month, unsigned day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

LocalSeconds to_local_seconds(std::chrono::system_clock::time_point moment) {
    std::tm local = local_time(std::chrono::system_clock::to_time_t(moment));
    return seconds_of(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                      static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
}

LocalSeconds local_now() {
    return to_local_seconds(std::chrono::system_clock::now());
}

std::optional<LocalSeconds> parse_local_date_time(std::string_view text) {
    std::size_t position = 0;
    auto year = read_digits(text, position, 4, 4);
    if (!year || !expect(text, position, '-')) return std::nullopt;
    auto month = read_digits(text, position, 1, 2);
    if (!month || !expect(text, position, '-')) return std::nullopt;
    auto day = read_digits(text, position, 1, 2);
    if (!day || !expect(text, position, ' ')) return std::nullopt;
    auto hour = read_digits(text, position, 1, 2);
    if (!hour || !expect(text, position, ':')) return std::nullopt;
    auto minute = read_digits(text, position, 1, 2);
    if (!minute || !expect(text, position, ':')) return std::nullopt;
    auto second = read_digits(text, position, 1, 2);
    if (!second || position != text.size()) return std::nullopt;
    if (!valid_date(*year, *month, *day)) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 61) return std::nullopt;
    return seconds_of(*year, *month, *day, *hour, *minute, *second);
}

std::string format_local(std::chrono::system_clock::time_point moment, const char* form) {
    std::tm local = local_time(std::chrono::system_clock::to_time_t(moment));
    char buffer[64];
    std::size_t length = std::strftime(buffer, sizeof buffer, form, &local);
    return std::string(buffer, length);
}

}  // namespace tavrino::platform
