/*
 * Splits a request target into its undecoded path and a map of decoded query values. Both start by
 * cutting off the fragment, so a "?" after "#" never begins a query. query_map then splits the
 * query at "&" and each piece at its first "=", and decodes names and values with unquote_plus.
 */
#include "server/query.hpp"

#include "platform/text.hpp"

namespace tavrino::server {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" becomes a space, then "%XX" escapes become bytes; a malformed escape stays as it is.
std::string unquote_plus(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // '+' is turned into a space as a raw input character, before escapes are read, so
        // "a%2Bb+c" becomes "a+b c": an escaped plus stays a plus.
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // If the decoded bytes are not valid UTF-8, they go through decode and encode so that valid
    // UTF-8 text comes out.
    if (text::valid_utf8(bytes)) return bytes;
    return text::encode(text::decode(bytes));
}

std::string_view before_fragment(std::string_view target) {
    return target.substr(0, target.find('#'));
}

}  // namespace

std::string request_path(std::string_view target) {
    std::string_view path = before_fragment(target);
    path = path.substr(0, path.find('?'));
    // Parameters are cut only from the last segment, so "/a;x/b;y" keeps "/a;x/b". With no slash
    // at all, the search starts at 0.
    auto last_slash = path.rfind('/');
    auto parameters = path.find(';', last_slash == std::string_view::npos ? 0 : last_slash);
    return std::string(path.substr(0, parameters));
}

QueryMap query_map(std::string_view target) {
    QueryMap query;
    std::string_view rest = before_fragment(target);
    auto mark = rest.find('?');
    if (mark == std::string_view::npos) return query;
    rest.remove_prefix(mark + 1);
    while (!rest.empty()) {
        auto end = rest.find('&');
        std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto equals = piece.find('=');
        // Pieces such as "b" or "c=" are skipped, but "=x" is kept under an empty name. A value
        // may itself contain "=", since only the first one splits.
        if (equals == std::string_view::npos || equals + 1 == piece.size()) continue;
        std::string name = unquote_plus(piece.substr(0, equals));
        // try_emplace leaves an earlier value in place, so "a=1&a=2" gives "1". Names are compared
        // after decoding, so "%61=2" also loses to an earlier "a=1".
        query.try_emplace(std::move(name), unquote_plus(piece.substr(equals + 1)));
    }
    return query;
}

std::string query_value(const QueryMap& query, std::string_view name, std::string_view fallback) {
    // The transparent comparator lets find take the string_view without building a temporary
    // string.
    auto found = query.find(name);
    return found == query.end() ? std::string(fallback) : found->second;
}

}  // namespace tavrino::server
