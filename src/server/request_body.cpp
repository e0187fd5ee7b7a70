/*
 * Turns a POST body's raw bytes into one JSON value. detect_encoding judges the encoding from the
 * first bytes, decode_text re-encodes the text as UTF-8, and parse_request_body parses it. Bad
 * length, broken surrogates, invalid UTF-8 and unparsable JSON all come out as nothing rather than
 * an exception.
 */
#include "server/request_body.hpp"

#include <boost/json.hpp>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/text.hpp"

namespace tavrino::server {

namespace bj = boost::json;

namespace {

enum class Encoding {
    Utf8,
    Utf8Bom,
    Utf16Bom,
    Utf16BigEndian,
    Utf16LittleEndian,
    Utf32Bom,
    Utf32BigEndian,
    Utf32LittleEndian
};

// The encoding of a JSON text judged by its first bytes, as JSON texts allow.
Encoding detect_encoding(std::string_view bytes) {
    auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    using namespace std::string_view_literals;
    // The UTF-32 marks are tried first, since the little-endian one, FF FE 00 00, also begins with
    // the UTF-16 little-endian mark FF FE.
    if (starts("\x00\x00\xFE\xFF"sv) || starts("\xFF\xFE\x00\x00"sv)) return Encoding::Utf32Bom;
    if (starts("\xFE\xFF"sv) || starts("\xFF\xFE"sv)) return Encoding::Utf16Bom;
    if (starts("\xEF\xBB\xBF"sv)) return Encoding::Utf8Bom;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Without a mark, the zero bytes show the width: 00 00 means UTF-32 big-endian, 00 xx UTF-16
    // big-endian, and xx 00 00 00 UTF-32 little-endian; "{}" in UTF-16 little-endian is 7B 00 7D
    // 00, and its nonzero byte 2 makes it UTF-16 little-endian.
    if (bytes.size() >= 4) {
        if (byte(0) == 0) return byte(1) ? Encoding::Utf16BigEndian : Encoding::Utf32BigEndian;
        if (byte(1) == 0) return byte(2) || byte(3) ? Encoding::Utf16LittleEndian : Encoding::Utf32LittleEndian;
    } else if (bytes.size() == 2) {
        if (byte(0) == 0) return Encoding::Utf16BigEndian;
        if (byte(1) == 0) return Encoding::Utf16LittleEndian;
    }
    return Encoding::Utf8;
}

// Yields nothing on an odd length, on a low surrogate first, or on a high surrogate with no low
// one after it. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        auto unit_at = [&](std::size_t at) {
            auto high = static_cast<unsigned char>(bytes[at + (big_endian ? 0 : 1)]);
            auto low = static_cast<unsigned char>(bytes[at + (big_endian ? 1 : 0)]);
            return static_cast<char32_t>(high << 8 | low);
        };
        char32_t unit = unit_at(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            char32_t low = unit_at(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        text::append_utf8(out, unit);
    }
    return out;
}

std::optional<std::string> decode_utf32(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 4) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        char32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(big_endian ? k : 3 - k)]);
            unit = unit << 8 | b;
        }
        // Values past 0x10FFFF and surrogate values are not code points.
        if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) return std::nullopt;
        text::append_utf8(out, unit);
    }
    return out;
}

std::optional<std::string> decode_text(std::string_view bytes) {
    switch (detect_encoding(bytes)) {
        case Encoding::Utf8Bom:
            bytes.remove_prefix(3);
            break;
        case Encoding::Utf16Bom:
            // The first mark byte gives the order: FE FF is big-endian and FF FE little-endian;
            // for UTF-32, 00 00 FE FF is big-endian.
            return decode_utf16(bytes.substr(2), bytes[0] == '\xFE');
        case Encoding::Utf16BigEndian:
            return decode_utf16(bytes, true);
        case Encoding::Utf16LittleEndian:
            return decode_utf16(bytes, false);
        case Encoding::Utf32Bom:
            return decode_utf32(bytes.substr(4), bytes[0] == '\x00');
        case Encoding::Utf32BigEndian:
            return decode_utf32(bytes, true);
        case Encoding::Utf32LittleEndian:
            return decode_utf32(bytes, false);
        case Encoding::Utf8:
            break;
    }
    if (!text::valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

}  // namespace

std::optional<bj::value> parse_request_body(std::string_view bytes) {
    auto decoded = decode_text(bytes);
    if (!decoded) return std::nullopt;
    // A byte-order mark left inside decoded text is not JSON.
    if (decoded->rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
    try {
        // Only a JSONError becomes nothing; any other exception goes on to the caller.
        return json::parse(*decoded);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

}  // namespace tavrino::server
