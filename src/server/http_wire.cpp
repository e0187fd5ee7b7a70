/*
 * Turns the bytes of a request's header block into a RequestHead and builds the fixed parts of
 * every answer. header_block_end tells the caller when the block is complete. parse_request_head
 * then splits the block into lines with next_line, checks the request line and each field line,
 * and stops at the first empty line. On the answer side, answer_head builds the status line and
 * headers from reason_phrase and http_date, and error_page builds the server's own HTML body,
 * escaping the text it puts in. No state is kept between calls.
 */
#include "server/http_wire.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/text.hpp"

namespace tavrino::server::wire {

namespace {

// Letters, digits and the listed punctuation are token characters; anything else is not, including
// space, colon, controls and bytes from 0x80 up.
bool is_token_character(unsigned char character) {
    if (character >= '0' && character <= '9') return true;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so 'G' (0x47) becomes 'g'
    // (0x67). A non-letter never lands in a..z this way: '@' becomes '`' and '[' becomes '{'.
    if ((character | 0x20) >= 'a' && (character | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(character)) != std::string_view::npos;
}

// An empty text is no token, so a request line that starts with a space, or a field line that
// starts with a colon, is refused.
bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_token_character(c); });
}

// Covers the C0 controls and DEL only. Bytes from 0x80 up are not controls, so 8-bit or UTF-8
// values pass the checks that use this.
bool is_control(unsigned char character) {
    return character < 0x20 || character == 0x7f;
}

bool is_field_space(char character) {
    return character == ' ' || character == '\t';
}

// Strips only spaces and tabs, and only at the two ends; white space inside the value stays.
std::string_view trim_field_space(std::string_view text) {
    while (!text.empty() && is_field_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_field_space(text.back())) text.remove_suffix(1);
    return text;
}

// Splits off the next line (without its CR LF or LF) from `rest`.
std::string_view next_line(std::string_view& rest) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a line feed, the whole remainder is the line and `rest` becomes empty. A block that
    // lacks its empty line therefore still ends the field loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Dropping one trailing CR lets both CRLF and bare LF line ends work. A CR anywhere else stays
    // in the line and later fails the token, control or version checks.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool parse_request_line(std::string_view line, RequestHead& head) {
    // The method runs to the first space and the version starts after the last one. Because the
    // target between them may hold no space, a valid line has exactly two spaces. For "GET /a
    // HTTP/1.1" the spaces are at 3 and 6, so the target is substr(4, 2) = "/a".
    std::size_t first_space = line.find(' ');
    std::size_t last_space = line.rfind(' ');
    // With no space, or only one, there is no room for three parts.
    if (first_space == std::string_view::npos || first_space == last_space) return false;
    std::string_view method = line.substr(0, first_space);
    std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
    std::string_view version = line.substr(last_space + 1);
    if (!is_token(method)) return false;
    if (target.empty() ||
        std::any_of(target.begin(), target.end(), [](unsigned char c) { return c == ' ' || is_control(c); }))
        return false;
    // The version must be exactly "HTTP/1." plus one digit, eight characters in all; "HTTP/2" and
    // "HTTP/1.10" are refused.
    if (version.size() != 8 || !version.starts_with("HTTP/1.") || version[7] < '0' || version[7] > '9') return false;
    head.method = method;
    head.target = target;
    head.version = version;
    return true;
}

bool parse_field_line(std::string_view line, RequestHead& head) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // A name must touch its colon; a line that starts with white space is an obsolete continuation.
    std::string_view name = line.substr(0, colon);
    if (!is_token(name)) return false;
    std::string_view value = trim_field_space(line.substr(colon + 1));
    // Tab is the only control byte allowed inside a value.
    if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return c != '\t' && is_control(c); }))
        return false;
    // Fields keep their order and any duplicates, with names as written; lookups fold case later.
    head.fields.emplace_back(name, value);
    return true;
}

// Escapes the five characters that matter in HTML text and in quoted attributes; every other byte
// is copied unchanged.
std::string html_escaped(std::string_view text) {
    std::string escaped;
    for (char character : text) {
        switch (character) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#x27;";
                break;
            default:
                escaped += character;
        }
    }
    return escaped;
}

}  // namespace

// Scans in arrival order, so when a name appears more than once the earliest field wins.
std::optional<std::string> RequestHead::field(std::string_view name) const {
    for (const auto& [field_name, value] : fields)
        if (text::equal_ignoring_ascii_case(field_name, name)) return value;
    return std::nullopt;
}

// Unlike field, this counts every match, so a duplicated field can be told apart from a single
// one.
std::size_t RequestHead::count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(), [&](const auto& field) {
        return text::equal_ignoring_ascii_case(field.first, name);
    }));
}

std::optional<std::size_t> header_block_end(std::string_view bytes, std::size_t searched) {
    // The block ends at the first empty line: a line feed followed by CR LF or by another line feed.
    std::size_t from = searched > 2 ? searched - 2 : 0;
    for (std::size_t at = bytes.find('\n', from); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
        // For "GET / HTTP/1.1\r\n\r\n" the first LF is at 15, followed by CR LF at 16 and 17, so
        // the block is 18 bytes long.
        if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
    }
    return std::nullopt;
}

std::optional<RequestHead> parse_request_head(std::string_view block) {
    RequestHead head;
    std::string_view rest = block;
    // The first line must be a valid request line. Field lines are then taken up to the first
    // empty one, and any bad line refuses the whole head instead of being skipped.
    if (!parse_request_line(next_line(rest), head)) return std::nullopt;
    for (std::string_view line = next_line(rest); !line.empty(); line = next_line(rest))
        if (!parse_field_line(line, head)) return std::nullopt;
    return head;
}

std::string reason_phrase(int code) {
    // The IANA HTTP Status Code Registry. Codes it marks "(Unused)" (306, 418) have no phrase; codes
    // that libraries name but the registry does not (such as 599) have none either.
    struct Entry {
        int code;
        std::string_view phrase;
    };
    // Ordered by code and searched linearly; the table is small and fixed at compile time.
    static constexpr Entry REGISTRY[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const Entry& entry : REGISTRY)
        if (entry.code == code) return std::string(entry.phrase);
    // An unknown code gives an empty phrase. answer_head still writes the space after the code, so
    // the status line reads "599 " followed by CR LF.
    return {};
}

std::string http_date(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    static constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // floor rounds down instead of toward zero, so moments before the epoch still fall on the
    // right day and second, and the time of day is never negative.
    auto second = floor<seconds>(moment);
    auto day = floor<days>(second);
    year_month_day date{day};
    hh_mm_ss time{second - day};
    char text[40];
    // c_encoding counts Sunday as 0, which matches WEEKDAYS; months run from 1 to 12, hence the
    // minus one. A four-digit year gives 29 characters, well within the 40-byte buffer.
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT", WEEKDAYS[weekday{day}.c_encoding()],
                  static_cast<unsigned>(date.day()), MONTHS[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<long>(time.hours().count()),
                  static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()));
    return text;
}

std::string answer_head(int code, std::string_view content_type, std::size_t content_length) {
    // The status line always says HTTP/1.0, whatever version the request named.
    std::string head = "HTTP/1.0 " + std::to_string(code) + " " + reason_phrase(code) + "\r\n";
    head += "Server: ";
    head += SERVER_HEADER;
    head += "\r\n";
    head += "Date: " + http_date(std::chrono::system_clock::now()) + "\r\n";
    head += "Content-Type: ";
    head += content_type;
    // `content_length` must be the byte count of the body the caller writes after this head;
    // nothing here checks it.
    head += "\r\nContent-Length: " + std::to_string(content_length) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    // The second CR LF is the empty line that ends the head, so the body follows directly.
    head += "X-Content-Type-Options: nosniff\r\n\r\n";
    return head;
}

// The code appears escaped in the title, together with its phrase, and as bare digits in the body,
// where digits need no escaping. The message is always escaped.
std::string error_page(int code, std::string_view message) {
    std::string code_text = std::to_string(code);
    std::string title = html_escaped(code_text + " " + reason_phrase(code));
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
           "</title>\n</head>\n<body>\n<h1>Error response</h1>\n<p>Error code: " + code_text +
           "</p>\n<p>Message: " + html_escaped(message) + "</p>\n</body>\n</html>\n";
}

}  // namespace tavrino::server::wire
