/*
 * Maps each GET or POST path, matched exactly, to the function that builds its answer. Some
 * answers are fixed, some come from the cache, the records or the service, and the page is read
 * from disk and rebranded. The dashboard answer is written in pieces. Failures are thrown for the
 * caller to map; only unknown paths, missing notices and refused features answer with an error
 * code here.
 */
#include "server/routes.hpp"

#include <boost/json.hpp>

#include "client_version.hpp"
#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "records/manual.hpp"
#include "records/marks.hpp"
#include "records/numbers.hpp"
#include "records/screen_cache.hpp"
#include "server/answers.hpp"
#include "service/call.hpp"
#include "service/settings_view.hpp"
#include "service/views.hpp"
#include "settings/settings.hpp"

namespace tavrino::server {

namespace bj = boost::json;

namespace {

Reply ping() {
    bj::object answer;
    answer["app"] = APP_ID;
    answer["version"] = CLIENT_VERSION;
    answer["mode"] = "client";
    return _send(200, answer);
}

// A fixed answer: the lock is never busy and always counts as this program's own.
Reply lock() {
    bj::object answer;
    answer["busy"] = false;
    answer["me"] = true;
    answer["cloud"] = "";
    answer["host"] = LABEL;
    return _send(200, answer);
}

// A fixed idle state: no job ever runs here.
Reply job() {
    bj::object answer;
    answer["running"] = false;
    answer["kind"] = nullptr;
    answer["label"] = "";
    answer["lines"] = bj::array();
    answer["run_id"] = 0;
    return _send(200, answer);
}

// No data, no summary member, or an empty one all answer with an empty object rather than an
// error.
Reply summary() {
    auto data = CACHE.current_data();
    const bj::value* member = data ? json::member(*data, "summary") : nullptr;
    if (json::is_empty(member)) return _send(200, bj::object());
    return _send(200, *member);
}

Reply notice(const QueryMap& query) {
    auto detail = service::notice_detail(query_value(query, "no"), query_value(query, "ord"));
    // No detail, or an empty one, is a 404.
    if (!detail || json::is_empty(*detail)) return _err(404, "공고를 찾지 못했어요.");
    return _send(200, *detail);
}

Reply recommend(const QueryMap& query) {
    // An absent k counts as "1".
    int k = recommendation_parameter(query_value(query, "k", "1"));
    auto answer = service::recommendation(query_value(query, "no"), query_value(query, "ord"), k);
    if (!answer || json::is_empty(*answer)) return _err(404, "추천할 데이터가 없어요.");
    return _send(200, *answer);
}

// The dashboard answer is the largest by far: it is sized first without a pass over its rows (and fails
// here, before the status line, if it cannot be written), then written into the connection piece by
// piece, so that its whole text never exists at once.
Reply dashboard() {
    // The dashboard is shared with the writing lambda, so it lives as long as the reply's pieces.
    // dashboard_size must match exactly what write_dashboard produces, since the writer treats any
    // other count as an error.
    auto answer = std::make_shared<const service::Dashboard>(service::get_data());
    std::size_t size = service::dashboard_size(*answer);
    Reply reply{200, std::string(JSON_TYPE), {}};
    reply.pieces = PiecewiseBody{size, [answer](const std::function<void(std::string_view)>& piece) {
                                     service::write_dashboard(*answer, piece);
                                 }};
    return reply;
}

// Routes that read members need an object; anything else fails like any unexpected error.
const bj::object& body_object(const bj::value& body) {
    // Throws a plain invalid_argument, not an InputError.
    if (!body.is_object()) throw std::invalid_argument("the request body is not a JSON object");
    return body.get_object();
}

bool refused_edition_path(std::string_view path) {
    // Features of the other edition, answered with 400 rather than 404 by route_post once every
    // served path has missed.
    return path.starts_with("/api/job/") || path == "/api/open" || path == "/api/update/apply" ||
           path == "/api/update/upload" || path == "/api/lock/take";
}

}  // namespace

int recommendation_parameter(std::string_view value) {
    auto number = records::read_whole_number(value);
    if (!number) throw InputError("invalid literal for int() with base 10: '" + std::string(value) + "'");
    // The clamp works on the parsed number before the cast, so a large value cannot overflow it:
    // "0" gives 1 and "3" gives 2.
    return *number < 1 ? 1 : *number > 2 ? 2 : static_cast<int>(*number);
}

std::string brand_page(std::string page) {
    auto replace_all = [&](std::string_view from, std::string_view to) {
        // The search resumes after the inserted text, so a replacement that contains `from` is not
        // matched again.
        for (auto at = page.find(from); at != std::string::npos; at = page.find(from, at + to.size()))
            page.replace(at, from.size(), to);
    };
    // Matches exact markup only; a page that differs by a single byte is left as it is.
    replace_all("<title>누리판</title>", "<title>타브리노</title>");
    replace_all(R"(<span class="brand-seal" aria-hidden="true">누</span><span class="brand-name">누리판</span>)",
                std::string(BRAND_MARK) + R"(<span class="brand-name">타브리노</span>)");
    return page;
}

Reply serve_page() {
    std::string path = platform::path_text(platform::to_path(WEB_DIR) / "index.html");
    platform::FileContent file = platform::read_file(path);
    // Any outcome other than Read raises the same not-found error, whatever the cause.
    if (file.outcome != platform::FileContent::Outcome::Read)
        throw FileError("[Errno 2] No such file or directory: '" + path + "'");
    std::string page = std::move(file.bytes);
    // The page must be valid UTF-8, since it is sent with a UTF-8 content type.
    if (!text::valid_utf8(page)) throw InputError("'utf-8' codec can't decode the page file '" + path + "'");
    return Reply{200, "text/html; charset=utf-8", brand_page(std::move(page))};
}

// Only the path is matched; query parameters are read by the routes that need them.
Reply route_get(std::string_view path, const QueryMap& query) {
    if (path == "/" || path == "/index.html") return serve_page();
    if (path == "/api/ping") return ping();
    if (path == "/api/data") return dashboard();
    if (path == "/api/summary") return summary();
    if (path == "/api/notice") return notice(query);
    if (path == "/api/recommend") return recommend(query);
    if (path == "/api/find") return _send(200, service::find(query_value(query, "q")));
    if (path == "/api/settings") return _send(200, service::settings_for_ui());
    // Passed straight to the service; a status other than 200 throws ServerError from
    // service::call.
    if (path == "/api/backtest") return _send(200, service::call("GET", "/v1/backtest"));
    if (path == "/api/update/check") return _send(200, service::update_check());
    if (path == "/api/lock") return lock();
    if (path == "/api/job") return job();
    return _err(404, "not found");
}

Reply route_post(std::string_view path, const bj::value& body) {
    if (path == "/api/mark") return _send(200, records::set_mark(body_object(body)));
    if (path == "/api/manual") return _send(200, records::save_manual(body_object(body)));
    if (path == "/api/manual/delete") {
        const bj::value* number = json::member(body_object(body), "bid_no");
        // A missing bid_no reaches delete_manual as JSON null rather than failing here.
        return _send(200, records::delete_manual(number ? *number : bj::value(nullptr)));
    }
    if (path == "/api/settings") return _send(200, service::save_prefs(body_object(body)));
    if (path == "/api/inspect") {
        const bj::value* q = json::member(body_object(body), "q");
        // A q holding non-finite numbers is refused before anything is sent. The request is
        // rebuilt with only q, so other members are never forwarded, and a missing q goes out as
        // null.
        if (q && !json::all_finite(*q)) throw InputError("요청 형식이 이상해요.");
        bj::object request;
        request["q"] = q ? *q : bj::value(nullptr);
        return _send(200, service::call("POST", "/v1/inspect", bj::value(std::move(request))));
    }
    if (refused_edition_path(path)) return _err(400, "고객용 프로그램에서는 쓰지 않는 기능이에요.");
    return _err(404, "not found");
}

}  // namespace tavrino::server
