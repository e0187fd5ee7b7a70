#include "records/money.hpp"

#include <array>
#include <cmath>
#include <string>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/text.hpp"
#include "records/numbers.hpp"

namespace tavrino::records {

namespace {

struct Unit {
    std::u32string_view text;
    double won;
};

// Tried in this order, so that "천만" wins over "천".
constexpr std::array<Unit, 5> UNITS = {{
    {U"억", 100'000'000},
    {U"천만", 10'000'000},
    {U"백만", 1'000'000},
    {U"만", 10'000},
    {U"천", 1'000},
}};

// Thousands commas, plain spaces and "원" carry no value; any other white space stays and makes the
// text unreadable as money.
std::u32string without_separators(std::string_view text) {
    std::u32string kept;
    for (char32_t character : text::decode(text))
        if (character != U',' && character != U' ' && character != U'원') kept.push_back(character);
    return kept;
}

}  // namespace

std::optional<double> parse_won(std::string_view text) {
    std::u32string money = without_separators(text);
    if (money.empty()) return std::nullopt;
    if (auto whole = read_number(text::encode(money))) return whole;

    double total = 0;
    std::u32string pending;
    // Adds the pending digit run times the unit's value; a unit with no digits before it counts once.
    auto add = [&](double unit_value) {
        auto amount = pending.empty() ? std::optional<double>(1) : read_number(text::encode(pending));
        pending.clear();
        if (!amount) return false;
        total += *amount * unit_value;
        return true;
    };
    std::u32string_view rest = money;
    while (!rest.empty()) {
        char32_t character = rest.front();
        if (text::digit_value(character) >= 0 || character == U'.') {
            pending.push_back(character);
            rest.remove_prefix(1);
            continue;
        }
        const Unit* unit = nullptr;
        for (const auto& candidate : UNITS) {
            if (rest.starts_with(candidate.text)) {
                unit = &candidate;
                break;
            }
        }
        if (!unit || !add(unit->won)) return std::nullopt;
        rest.remove_prefix(unit->text.size());
    }
    // Digits after the last unit count as won.
    if (!pending.empty() && !add(1)) return std::nullopt;
    if (total == 0) return std::nullopt;
    return total;
}

namespace {

std::string without_commas_and_percent(std::string_view text) {
    std::string kept;
    for (char character : text)
        if (character != ',' && character != '%') kept.push_back(character);
    return kept;
}

}  // namespace

std::optional<double> _num(const boost::json::value& value, std::string_view name, std::optional<double> lo,
                           std::optional<double> hi, ReadAs read_as, Required required) {
    // The messages quote the field as typed (trimmed), not the number read from it.
    std::string typed = text::trim(json::to_text(value));
    if (typed.empty()) {
        if (required == Required::Yes) throw InputError(std::string(name) + " 을(를) 넣어 주세요.");
        return std::nullopt;
    }
    std::optional<double> number = read_as == ReadAs::Money ? parse_won(typed) : std::nullopt;
    if (!number) {
        number = read_number(without_commas_and_percent(typed));
        if (!number) throw InputError(std::string(name) + " '" + typed + "' 을(를) 숫자로 읽을 수 없어요.");
    }
    if (!std::isfinite(*number) || (lo && *number < *lo) || (hi && *number > *hi))
        throw InputError(std::string(name) + " " + typed + " 이(가) 이상해요. 다시 확인해 주세요.");
    return number;
}

}  // namespace tavrino::records
