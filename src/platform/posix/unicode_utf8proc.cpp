#include <utf8proc.h>

#include "platform/unicode.hpp"

namespace tavrino::platform {

namespace {

bool is_decimal(char32_t character) {
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(character))->category == UTF8PROC_CATEGORY_ND;
}

}  // namespace

int decimal_digit_value(char32_t character) {
    if (!is_decimal(character)) return -1;
    // Decimal digits stand in complete runs of ten, 0 to 9 (a Unicode stability guarantee), and runs
    // may follow each other directly; so the value is the distance from the stretch's start, modulo ten.
    char32_t start = character;
    while (start > 0 && is_decimal(start - 1)) --start;
    return static_cast<int>((character - start) % 10);
}

char32_t lower_case(char32_t character) {
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(character)));
}

}  // namespace tavrino::platform
