/*
 * Converts local wall-clock dates to LocalSeconds and reads the two date-time text forms by hand.
 * read_date_time decodes UTF-8 to code points, then moves one position through year, month, day,
 * separator, hour, minute and, for the stored form, seconds; each helper advances it only on
 * success. Leftover text, a nonexistent day or a time out of range refuses the whole text. Valid
 * parts become seconds through days_from_civil, which counts days from 1970-01-01 in 400-year
 * eras.
 */
#include "platform/local_time.hpp"

#include <ctime>

#include "platform/platform.hpp"
#include "platform/text.hpp"

namespace tavrino::platform {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(long long year, unsigned month, unsigned day) {
    // Moves January and February to the end of the previous year, so a leap day falls last. For
    // 2000-03-01: era 5, year_of_era 0, day_of_year 0, day_of_era 0, and 5*146097-719468 = 11017
    // days.
    year -= month <= 2;
    // Floors the division for negative years, so year_of_era stays within 0..399.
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
    // Expects month 1..12; valid_date checks that range before it calls here.
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

LocalSeconds seconds_of(long long year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    // Counts every day as 86400 seconds, giving a uniform scale on which only order and
    // differences mean anything.
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Reads a run of digits of least to most characters; the run must end there. Digits past `most` are
// counted but not added, so a long run is refused without overflowing.
std::optional<unsigned> read_digits(std::u32string_view text, std::size_t& position, std::size_t least,
                                    std::size_t most, DateTimeForm form) {
    // The typed form defers to text::digit_value; the stored form takes only ASCII 0-9.
    auto digit = [form](char32_t c) {
        if (form == DateTimeForm::TypedMinute) return text::digit_value(c);
        return c >= U'0' && c <= U'9' ? static_cast<int>(c - U'0') : -1;
    };
    std::size_t start = position;
    unsigned value = 0;
    for (; position < text.size() && digit(text[position]) >= 0; ++position)
        if (position - start < most) value = value * 10 + static_cast<unsigned>(digit(text[position]));
    std::size_t count = position - start;
    // Every caller passes a least of 1 or more, so an empty run always fails.
    if (count < least || count > most) return std::nullopt;
    return value;
}

bool read_literal(std::u32string_view text, std::size_t& position, char32_t literal) {
    if (position >= text.size() || text[position] != literal) return false;
    ++position;
    return true;
}

bool read_separator(std::u32string_view text, std::size_t& position, DateTimeForm form) {
    // Stored text allows exactly one ASCII space; typed text allows any nonempty run that
    // text::is_space accepts.
    if (form == DateTimeForm::Stored) return read_literal(text, position, U' ');
    std::size_t start = position;
    while (position < text.size() && text::is_space(text[position])) ++position;
    return position > start;
}

}  // namespace

bool valid_date(long long year, unsigned month, unsigned day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

LocalSeconds to_local_seconds(std::chrono::system_clock::time_point moment) {
    // Truncates to whole seconds through time_t. tm_year counts from 1900 and tm_mon from 0, hence
    // the adjustments.
    std::tm local = local_time(std::chrono::system_clock::to_time_t(moment));
    return seconds_of(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                      static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
}

LocalSeconds local_now() {
    return to_local_seconds(std::chrono::system_clock::now());
}

// Checked by hand: a general date parser forgives more than these forms may (a 5-digit year, a missing
// day, letters after the minute).
std::optional<DateTime> read_date_time(std::string_view utf8, DateTimeForm form) {
    std::u32string text = text::decode(utf8);
    std::size_t at = 0;
    auto year = read_digits(text, at, 4, 4, form);
    if (!year || !read_literal(text, at, U'-')) return std::nullopt;
    auto month = read_digits(text, at, 1, 2, form);
    if (!month || !read_literal(text, at, U'-')) return std::nullopt;
    auto day = read_digits(text, at, 1, 2, form);
    if (!day || !read_separator(text, at, form)) return std::nullopt;
    auto hour = read_digits(text, at, 1, 2, form);
    if (!hour || !read_literal(text, at, U':')) return std::nullopt;
    auto minute = read_digits(text, at, 1, 2, form);
    if (!minute) return std::nullopt;
    // Starts at 0 so the typed form, which has no seconds, passes the range check. The stored form
    // needs ':' and 1-2 digits, and the assignment inside the condition keeps them.
    std::optional<unsigned> second = 0;
    if (form == DateTimeForm::Stored && !(read_literal(text, at, U':') && (second = read_digits(text, at, 1, 2, form))))
        return std::nullopt;
    if (at != text.size()) return std::nullopt;
    // Year 0 does not exist on the calendar that dates are kept in.
    if (*year < 1 || !valid_date(*year, *month, *day)) return std::nullopt;
    // seconds_of adds a leap second as an ordinary one, so 23:59:60 gives the same value as the
    // next day's 00:00:00.
    if (*hour > 23 || *minute > 59 || *second > 61) return std::nullopt;
    return DateTime{static_cast<int>(*year), static_cast<int>(*month),  static_cast<int>(*day),
                    static_cast<int>(*hour), static_cast<int>(*minute), static_cast<int>(*second)};
}

std::optional<LocalSeconds> parse_local_date_time(std::string_view text) {
    auto read = read_date_time(text, DateTimeForm::Stored);
    if (!read) return std::nullopt;
    return seconds_of(read->year, static_cast<unsigned>(read->month), static_cast<unsigned>(read->day),
                      static_cast<unsigned>(read->hour), static_cast<unsigned>(read->minute),
                      static_cast<unsigned>(read->second));
}

// strftime returns 0 when the text and its terminator do not fit 64 bytes, so an overlong result
// comes back empty.
std::string format_local(std::chrono::system_clock::time_point moment, const char* form) {
    std::tm local = local_time(std::chrono::system_clock::to_time_t(moment));
    char buffer[64];
    std::size_t length = std::strftime(buffer, sizeof buffer, form, &local);
    return std::string(buffer, length);
}

}  // namespace tavrino::platform
