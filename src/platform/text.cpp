#include "platform/text.hpp"

#include <utf8proc.h>

#include <algorithm>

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
    unsigned char low = 0x80, high = 0xBF;
    char32_t character = 0;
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
        return {1, false, U'\uFFFD'};
    }
    for (std::size_t i = 1; i <= count; ++i) {
        if (position + i >= bytes.size()) return {i, false, U'\uFFFD'};
        unsigned char next = byte(i);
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
        if (!visit(sequence.character, position, sequence.length)) return;
        position += sequence.length;
    }
}

}  // namespace

void append_utf8(std::string& out, char32_t character) {
    utf8proc_uint8_t buffer[4];
    auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(character), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::u32string decode(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    each_character(utf8, [&](char32_t character, std::size_t, std::size_t) {
        out.push_back(character);
        return true;
    });
    return out;
}

std::string encode(std::u32string_view characters) {
    std::string out;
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
    if (character >= U'0' && character <= U'9') return static_cast<int>(character - U'0');
    if (character < 0x80) return -1;
    const auto* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(character));
    if (property->category != UTF8PROC_CATEGORY_ND) return -1;
    // Decimal digits stand in complete runs of ten, 0 to 9 (a Unicode stability guarantee), and runs
    // may follow each other directly; so the value is the distance from the stretch's start, modulo ten.
    auto is_decimal = [](char32_t c) {
        return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->category == UTF8PROC_CATEGORY_ND;
    };
    char32_t start = character;
    while (start > 0 && is_decimal(start - 1)) --start;
    return static_cast<int>((character - start) % 10);
}

bool is_space(char32_t character) {
    const auto* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(character));
    return property->category == UTF8PROC_CATEGORY_ZS || property->bidi_class == UTF8PROC_BIDI_CLASS_WS ||
           property->bidi_class == UTF8PROC_BIDI_CLASS_B || property->bidi_class == UTF8PROC_BIDI_CLASS_S;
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
        if (seen == count) return false;
        ++seen;
        end = position + size;
        return true;
    });
    return std::string(utf8.substr(0, end));
}

std::string trim(std::string_view utf8) {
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
    auto lower_ascii = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [&](unsigned char a, unsigned char b) { return lower_ascii(a) == lower_ascii(b); });
}

std::string lower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    each_character(utf8, [&](char32_t character, std::size_t, std::size_t) {
        append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(character))));
        return true;
    });
    return out;
}

}  // namespace tavrino::text
