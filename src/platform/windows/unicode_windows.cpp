#include <windows.h>

#include <algorithm>
#include <iterator>

#include "platform/unicode.hpp"

namespace tavrino::platform {

namespace {

struct DigitRun {
    char32_t first;
    char32_t last;
};

// The decimal digits (category Nd) of Unicode 15. The NLS API cannot serve here: it calls "²" a digit and
// knows nothing beyond the BMP. Each run holds whole sets of ten, 0 to 9 (a Unicode stability guarantee).
constexpr DigitRun DIGIT_RUNS[] = {
    {0x0030, 0x0039},   {0x0660, 0x0669},   {0x06F0, 0x06F9},   {0x07C0, 0x07C9},   {0x0966, 0x096F},
    {0x09E6, 0x09EF},   {0x0A66, 0x0A6F},   {0x0AE6, 0x0AEF},   {0x0B66, 0x0B6F},   {0x0BE6, 0x0BEF},
    {0x0C66, 0x0C6F},   {0x0CE6, 0x0CEF},   {0x0D66, 0x0D6F},   {0x0DE6, 0x0DEF},   {0x0E50, 0x0E59},
    {0x0ED0, 0x0ED9},   {0x0F20, 0x0F29},   {0x1040, 0x1049},   {0x1090, 0x1099},   {0x17E0, 0x17E9},
    {0x1810, 0x1819},   {0x1946, 0x194F},   {0x19D0, 0x19D9},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},
    {0x1B50, 0x1B59},   {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},   {0xA620, 0xA629},
    {0xA8D0, 0xA8D9},   {0xA900, 0xA909},   {0xA9D0, 0xA9D9},   {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},
    {0xABF0, 0xABF9},   {0xFF10, 0xFF19},   {0x104A0, 0x104A9}, {0x10D30, 0x10D39}, {0x11066, 0x1106F},
    {0x110F0, 0x110F9}, {0x11136, 0x1113F}, {0x111D0, 0x111D9}, {0x112F0, 0x112F9}, {0x11450, 0x11459},
    {0x114D0, 0x114D9}, {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x11739}, {0x118E0, 0x118E9},
    {0x11950, 0x11959}, {0x11C50, 0x11C59}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9}, {0x11F50, 0x11F59},
    {0x16A60, 0x16A69}, {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59}, {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149},
    {0x1E2F0, 0x1E2F9}, {0x1E4F0, 0x1E4F9}, {0x1E950, 0x1E959}, {0x1FBF0, 0x1FBF9},
};

}  // namespace

int decimal_digit_value(char32_t character) {
    // The first run whose last digit is not below the character.
    const auto* run =
        std::lower_bound(std::begin(DIGIT_RUNS), std::end(DIGIT_RUNS), character,
                         [](const DigitRun& candidate, char32_t value) { return candidate.last < value; });
    if (run == std::end(DIGIT_RUNS) || character < run->first) return -1;
    return static_cast<int>((character - run->first) % 10);
}

char32_t lower_case(char32_t character) {
    if (character < 0x80) return character >= U'A' && character <= U'Z' ? character + 32 : character;
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return character;
    wchar_t units[2];
    int count = 1;
    if (character < 0x10000) {
        units[0] = static_cast<wchar_t>(character);
    } else {
        units[0] = static_cast<wchar_t>(0xD800 + ((character - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
        count = 2;
    }
    // The invariant locale maps without any language's special rules (no Turkish dotless i).
    wchar_t lowered[2];
    int written =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units, count, lowered, 2, nullptr, nullptr, 0);
    // One character for one: a mapping that changes the length is not a simple lower-case mapping.
    if (written != count) return character;
    if (count == 1) return lowered[0] >= 0xD800 && lowered[0] <= 0xDFFF ? character : lowered[0];
    if (lowered[0] < 0xD800 || lowered[0] > 0xDBFF || lowered[1] < 0xDC00 || lowered[1] > 0xDFFF) return character;
    return 0x10000 + ((static_cast<char32_t>(lowered[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(lowered[1]) - 0xDC00);
}

}  // namespace tavrino::platform
