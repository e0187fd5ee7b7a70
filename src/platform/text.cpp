/*
 * Converts between UTF-8 bytes and code points and offers Unicode-aware helpers for length,
 * cutting, trimming, lowercasing and digit values. sequence_at decodes one sequence at a byte
 * offset, and each_character walks a string with it, handing a visitor each character with its
 * offset and byte length. Every reader is built on that walk, so invalid bytes become U+FFFD the
 * same way everywhere instead of failing. append_utf8 is the single writer. Non-ASCII digit values
 * and lowercasing are taken from the platform's Unicode functions.
 */
#include "platform/text.hpp"

#include <algorithm>

#include "platform/unicode.hpp"

namespace tavrino::text {

namespace {

struct Sequence {
    std::size_t length;  // bytes taken: the whole sequence, or the invalid part that one U+FFFD replaces
    bool valid;
    char32_t character;
};

// The UTF-8 sequence at `position`. An invalid one covers its maximal subpart (the lead byte and the
// continuation bytes that could still have begun a valid sequence), so that a cut-off character becomes
// one replacement character, as Unicode recommends.
Sequence sequence_at(std::string_view bytes, std::size_t position) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[position + i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true, lead};
    std::size_t count = 0;
    // These bounds apply only to the first continuation byte and are reset after it. E0 needs
    // A0..BF to reject overlong forms, ED stops at 9F to exclude surrogates D800..DFFF, F0 starts
    // at 90 to reject overlong forms, and F4 stops at 8F to stay at or below U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    char32_t character = 0;
    // C0 and C1 are left out because they could only encode overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        character = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        character = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Stray continuation bytes 80..BF and leads F5..FF are each one invalid byte.
        return {1, false, U'\uFFFD'};
    }
    for (std::size_t i = 1; i <= count; ++i) {
        // The length i covers the lead byte and the i-1 good continuation bytes. For example, "E2
        // 82" at the end gives i=2, which is one U+FFFD for both bytes.
        if (position + i >= bytes.size()) return {i, false, U'\uFFFD'};
        unsigned char next = byte(i);
        // The offending byte is not consumed, so it starts the next sequence. For example, "E2 41"
        // gives length 1, and then 'A' decodes normally.
        if (next < low || next > high) return {i, false, U'\uFFFD'};
        low = 0x80;
        high = 0xBF;
        character = character << 6 | (next & 0x3F);
    }
    return {count + 1, true, character};
}

template <typename Visit>
void each_character(std::string_view utf8, Visit visit) {
    std::size_t position = 0;
    while (position < utf8.size()) {
        Sequence sequence = sequence_at(utf8, position);
        // A visitor that returns false ends the walk early.
        if (!visit(sequence.character, position, sequence.length)) return;
        position += sequence.length;
    }
}

}  // namespace

void append_utf8(std::string& out, char32_t character) {
    // Surrogates and values past U+10FFFF have no UTF-8 form.
    if ((character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF) character = U'\uFFFD';
    auto byte = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (character < 0x80) {
        byte(character);
    } else if (character < 0x800) {
        byte(0xC0 | character >> 6);
        byte(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        byte(0xE0 | character >> 12);
        byte(0x80 | (character >> 6 & 0x3F));
        byte(0x80 | (character & 0x3F));
    } else {
        byte(0xF0 | character >> 18);
        byte(0x80 | (character >> 12 & 0x3F));
        byte(0x80 | (character >> 6 & 0x3F));
        byte(0x80 | (character & 0x3F));
    }
}

std::u32string decode(std::string_view utf8) {
    std::u32string out;
    // A string never holds more code points than bytes, so this reservation is enough.
    out.reserve(utf8.size());
    each_character(utf8, [&](char32_t character, std::size_t, std::size_t) {
        out.push_back(character);
        return true;
    });
    return out;
}

std::string encode(std::u32string_view characters) {
    std::string out;
    // This is only a lower bound, since characters of two to four bytes grow the string.
    out.reserve(characters.size());
    for (char32_t character : characters) append_utf8(out, character);
    return out;
}

bool valid_utf8(std::string_view bytes) {
    for (std::size_t position = 0; position < bytes.size();) {
        Sequence sequence = sequence_at(bytes, position);
        if (!sequence.valid) return false;
        position += sequence.length;
    }
    return true;
}

int digit_value(char32_t character) {
    // ASCII digits are answered directly, and every other ASCII value returns -1 without a
    // property lookup.
    if (character >= U'0' && character <= U'9') return static_cast<int>(character - U'0');
    if (character < 0x80) return -1;
    return platform::decimal_digit_value(character);
}

bool is_space(char32_t character) {
    // The White_Space property, as a fixed list: bidi classes and categories would also take in
    // U+001C..U+001F, which are not white space.
    switch (character) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return character >= 0x2000 && character <= 0x200A;
    }
}

std::size_t length(std::string_view utf8) {
    std::size_t count = 0;
    each_character(utf8, [&](char32_t, std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string cut(std::string_view utf8, std::size_t count) {
    std::size_t end = 0;
    std::size_t seen = 0;
    each_character(utf8, [&](char32_t, std::size_t position, std::size_t size) {
        // A count of 0 yields an empty string, and a count past the end yields the whole input.
        // The result is a substring of the original bytes, so any invalid sequences inside are
        // kept as they were.
        if (seen == count) return false;
        ++seen;
        end = position + size;
        return true;
    });
    return std::string(utf8.substr(0, end));
}

std::string trim(std::string_view utf8) {
    // begin starts at the size as a "not yet found" mark. It stays there for empty or all-space
    // input, which then fails the begin >= end test.
    std::size_t begin = utf8.size();
    std::size_t end = 0;
    each_character(utf8, [&](char32_t character, std::size_t position, std::size_t size) {
        if (!is_space(character)) {
            if (begin == utf8.size()) begin = position;
            end = position + size;
        }
        return true;
    });
    if (begin >= end) return {};
    return std::string(utf8.substr(begin, end - begin));
}

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
    // Only A..Z are folded. Bytes of 0x80 and up are compared exactly, so multibyte characters
    // must match byte for byte.
    auto lower_ascii = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [&](unsigned char a, unsigned char b) { return lower_ascii(a) == lower_ascii(b); });
}

std::string lower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // Invalid sequences come out as an encoded U+FFFD, so the output can differ in byte length
    // from the input.
    each_character(utf8, [&](char32_t character, std::size_t, std::size_t) {
        append_utf8(out, platform::lower_case(character));
        return true;
    });
    return out;
}

}  // namespace tavrino::text
