/*
 * Maps an HTTP request to a JSON answer. route splits the target into a path and decoded query
 * pairs, then sends /v1/ paths to answer_v1 and /_demo/config to answer_control. It turns the
 * error types those raise into 400, 404, 405 or 500 answers with an {"error": ...} body. Each v1
 * path checks its method first, then reads the query or JSON body, takes data and prefs from the
 * Service and hands off to the recommend or view builders. Query text must percent-decode to
 * well-formed UTF-8, or the request gets a 400 before any route runs.
 */
#include "routes.hpp"

#include <boost/json/parse.hpp>

#include "errors.hpp"
#include "recommend.hpp"
#include "values.hpp"
#include "views.hpp"

namespace json = boost::json;

namespace demo {

namespace {

// Returns the value of one hex digit in either case, or -1 for anything else so the caller can
// reject the escape.
int hex_digit(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    return -1;
}

// Well-formed UTF-8 only: the texts go into JSON answers as they are.
bool is_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte sets the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
        // gives 3 and 11110xxx gives 4. Stray continuation bytes and other leads give 0.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || at + length > text.size()) return false;
        // The mask keeps the lead byte's payload bits: five for two bytes, four for three and
        // three for four.
        unsigned code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t next = 1; next < length; ++next) {
            auto continuation = static_cast<unsigned char>(text[at + next]);
            if ((continuation & 0xC0) != 0x80) return false;
            code = (code << 6) | (continuation & 0x3F);
        }
        // Overlong forms are refused, such as C0 80 encoding NUL in two bytes. So are values above
        // U+10FFFF and surrogate halves.
        bool overlong =
            (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

std::string not_found_message(const std::string& path) {
    // The path goes into the message only when it is text the answer can carry.
    if (!is_utf8(path) || path.size() > 200) return "요청한 주소를 찾지 못했어요.";
    return "요청한 주소를 찾지 못했어요: " + path;
}

// Returns the first pair with that key, so for ?no=1&no=2 only "1" is seen. The pointer is valid
// only while target lives.
const std::string* query_value(const Target& target, std::string_view name) {
    for (const auto& [key, value] : target.query) {
        if (key == name) return &value;
    }
    return nullptr;
}

json::value parse_body(const std::string& body) {
    // An empty body reads as {}, so POST routes see missing members instead of a parse error.
    if (body.empty()) return json::object();
    boost::system::error_code error;
    json::parse_options options;
    // Nesting deeper than 64 levels fails the parse and becomes the same 400.
    options.max_depth = 64;
    json::value value = json::parse(body, error, {}, options);
    if (error) throw InputError("요청 내용을 JSON으로 읽지 못했어요.");
    return value;
}

// Members of anything other than an object are treated as absent.
const json::value* body_member(const json::value& body, std::string_view name) {
    return body.is_object() ? member(body.get_object(), name) : nullptr;
}

// The method is compared exactly. A mismatch raises 405 carrying this one method, which route
// copies into answer.allow.
void require_method(const Request& request, const char* method) {
    if (request.method != method) throw MethodNotAllowed(method);
}

const Notice& notice_named(const Dataset& data, const Target& target) {
    const std::string* number = query_value(target, "no");
    const std::string* order = query_value(target, "ord");
    if (!number || number->empty()) throw InputError("공고번호(no)가 없어요.");
    // A missing or empty ord falls back to "000".
    const Notice* notice = data.find(*number, order && !order->empty() ? *order : std::string("000"));
    if (!notice) throw NotFound("공고를 찾지 못했어요.");
    return *notice;
}

// An absent or empty k becomes JSON null, which read_k takes as 1; any other text is passed on as
// a JSON string.
json::value k_of(const Target& target) {
    const std::string* k = query_value(target, "k");
    if (!k || k->empty()) return nullptr;
    return json::string(*k);
}

json::object answer_v1(Service& service, const Request& request, const Target& target) {
    const std::string& path = target.path;
    if (path == "/v1/ping") {
        require_method(request, "GET");
        Config config = service.config();
        return json::object{{"ok", true}, {"client_latest", config.latest}, {"download_url", config.download_url}};
    }
    if (path == "/v1/data") {
        require_method(request, "POST");
        json::value body = parse_body(request.body);
        const json::value* given = body_member(body, "prefs");
        // A request without prefs passes null to merge_prefs, to be combined with the service's
        // stored prefs.
        json::object prefs = merge_prefs(service.prefs(), given ? *given : json::value(nullptr));
        return data_answer(*service.data(), prefs);
    }
    if (path == "/v1/notice") {
        require_method(request, "GET");
        // One data value serves both the lookup and the answer, so the notice comes from the same
        // dataset that is answered from.
        auto data = service.data();
        return notice_answer(*data, notice_named(*data, target));
    }
    if (path == "/v1/recommend") {
        require_method(request, "GET");
        auto data = service.data();
        const Notice& notice = notice_named(*data, target);
        json::value k = k_of(target);
        // k is read only after the notice is found, so an unknown notice answers 404 even when k
        // is also bad.
        return recommend(*data, request_for_notice(notice, read_k(&k)));
    }
    if (path == "/v1/manual_recommend") {
        require_method(request, "POST");
        return recommend(*service.data(), request_from_manual(parse_body(request.body)));
    }
    if (path == "/v1/find") {
        require_method(request, "GET");
        const std::string* query = query_value(target, "q");
        // A missing q is searched as an empty string.
        return find_answer(*service.data(), query ? *query : std::string(), service.prefs());
    }
    if (path == "/v1/license") {
        require_method(request, "GET");
        return license_answer(service.prefs());
    }
    if (path == "/v1/prefs") {
        require_method(request, "POST");
        json::value body = parse_body(request.body);
        const json::value* given = body_member(body, "prefs");
        // Only the prefs member is required here, and whatever store_prefs returns is sent back
        // under "prefs".
        if (!given) throw InputError("설정(prefs)이 없어요.");
        return json::object{{"prefs", service.store_prefs(*given)}};
    }
    if (path == "/v1/backtest") {
        require_method(request, "GET");
        return backtest_answer(*service.data());
    }
    if (path == "/v1/inspect") {
        require_method(request, "POST");
        json::value body = parse_body(request.body);
        const json::value* question = body_member(body, "q");
        // q must be present, a string and non-empty; a number or an empty string gets the same
        // 400.
        if (!question || !question->is_string() || question->get_string().empty())
            throw InputError("점검할 내용(q)을 적어 주세요.");
        json::object answer;
        answer["ok"] = true;
        answer["message"] = "점검 요청을 받았어요.";
        answer["ticket"] = service.next_ticket();
        return answer;
    }
    // Unknown paths under /v1/ end here as 404.
    throw NotFound(not_found_message(path));
}

// The method decides: GET reads the config and POST updates it from the body. Anything else
// answers 405 listing both.
json::object answer_control(Service& service, const Request& request) {
    if (request.method == "GET") return service.config_answer();
    if (request.method == "POST") return service.update_config(parse_body(request.body));
    throw MethodNotAllowed("GET, POST");
}

}  // namespace

// Turns '+' into a space and %XY into one byte. The whole decoded text, not each escape, must be
// UTF-8, so a character split over several escapes passes while a lone %FF fails.
std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        char character = text[at];
        if (character == '+') {
            decoded += ' ';
        } else if (character == '%') {
            // There must be two characters after '%', so a trailing "%4" or a lone "%" is refused.
            if (at + 2 >= text.size()) throw InputError("요청 주소의 % 표기가 올바르지 않아요.");
            int high = hex_digit(text[at + 1]);
            int low = hex_digit(text[at + 2]);
            if (high < 0 || low < 0) throw InputError("요청 주소의 % 표기가 올바르지 않아요.");
            decoded += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            decoded += character;
        }
    }
    if (!is_utf8(decoded)) throw InputError("요청 주소가 UTF-8이 아니에요.");
    return decoded;
}

Target parse_target(std::string_view target) {
    Target parsed;
    // Only the first '?' splits, and any later '?' stays in the query. The path itself is kept
    // undecoded.
    std::size_t question = target.find('?');
    parsed.path = std::string(target.substr(0, question));
    if (question == std::string_view::npos) return parsed;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // Pairs are taken one at a time up to each '&'. Empty pairs from "&&" or a trailing '&'
        // are skipped.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t equals = pair.find('=');
        std::string key = percent_decode(pair.substr(0, equals));
        // A pair with no '=' gets an empty value, so ?k gives key "k" with "" as its value.
        std::string value = equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
        parsed.query.emplace_back(std::move(key), std::move(value));
    }
    return parsed;
}

Answer error_answer(unsigned status, const std::string& message) {
    Answer answer;
    answer.status = status;
    answer.body = json::object{{"error", message}};
    return answer;
}

Answer route(Service& service, const Request& request) {
    try {
        Target target = parse_target(request.target);
        Answer answer;
        // Only the "/v1/" prefix is tested here; answer_v1 matches the exact path.
        if (target.path.rfind("/v1/", 0) == 0)
            answer.body = answer_v1(service, request, target);
        else if (target.path == "/_demo/config")
            answer.body = answer_control(service, request);
        else
            throw NotFound(not_found_message(target.path));
        return answer;
    } catch (const InputError& error) {
        // All three demo error types derive from runtime_error, so their catches must come before
        // the std::exception one or they would answer 500.
        return error_answer(400, error.what());
    } catch (const NotFound& error) {
        return error_answer(404, error.what());
    } catch (const MethodNotAllowed& error) {
        Answer answer = error_answer(405, error.what());
        answer.allow = error.allowed;
        return answer;
    } catch (const std::exception& error) {
        // Any other exception, such as one from the data or view code, becomes 500 with its
        // message appended.
        return error_answer(500, std::string("서비스 내부 오류예요: ") + error.what());
    }
}

}  // namespace demo
