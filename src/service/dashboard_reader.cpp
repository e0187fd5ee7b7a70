/*
 * Feeds the dashboard answer, piece by piece, to a Boost.JSON basic_parser whose handler hands
 * every event to an EventRouter, which builds the DashboardDocument. The parser lives in State
 * behind a pointer, so a reader keeps its place between write calls. Once a piece fails, the
 * reader stays failed and keeps the error for fault(). document() is for after finish() has told
 * the parser the text ended.
 */
#include "service/dashboard_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "service/dashboard_event_router.hpp"

namespace tavrino::service {

namespace bj = boost::json;
using boost::json::error_code;

// The parser's handler: every event goes to the router, which knows where the parser is.
struct DashboardReader::State {
    struct Handler {
        // The limits are those of Boost.JSON's own containers, so the parser accepts any object,
        // array, name or text a document could hold.
        static constexpr std::size_t max_object_size = bj::object::max_size();
        static constexpr std::size_t max_array_size = bj::array::max_size();
        static constexpr std::size_t max_key_size = bj::string::max_size();
        static constexpr std::size_t max_string_size = bj::string::max_size();

        EventRouter router;

        // Every callback returns true, so the handler never stops the parser; only the text itself
        // can fail.
        bool on_document_begin(error_code&) { return true; }
        bool on_document_end(error_code&) { return true; }
        bool on_object_begin(error_code&) {
            router.open_object();
            return true;
        }
        bool on_object_end(std::size_t count, error_code&) {
            router.close_object(count);
            return true;
        }
        bool on_array_begin(error_code&) {
            router.open_array();
            return true;
        }
        bool on_array_end(std::size_t count, error_code&) {
            router.close_array(count);
            return true;
        }
        bool on_key_part(bj::string_view part, std::size_t, error_code&) {
            router.name_part(part);
            return true;
        }
        bool on_key(bj::string_view part, std::size_t, error_code&) {
            router.name(part);
            return true;
        }
        bool on_string_part(bj::string_view part, std::size_t, error_code&) {
            router.text_part(part);
            return true;
        }
        bool on_string(bj::string_view part, std::size_t size, error_code&) {
            router.text(part, size);
            return true;
        }
        // Number parts and comments carry nothing the router needs: numbers arrive whole through
        // on_int64, on_uint64 and on_double.
        bool on_number_part(bj::string_view, error_code&) { return true; }
        bool on_int64(std::int64_t number, bj::string_view, error_code&) {
            router.integer(number);
            return true;
        }
        bool on_uint64(std::uint64_t number, bj::string_view, error_code&) {
            router.unsigned_integer(number);
            return true;
        }
        bool on_double(double number, bj::string_view, error_code&) {
            router.real(number);
            return true;
        }
        bool on_bool(bool value, error_code&) {
            router.boolean(value);
            return true;
        }
        bool on_null(error_code&) {
            router.null();
            return true;
        }
        bool on_comment_part(bj::string_view, error_code&) { return true; }
        bool on_comment(bj::string_view, error_code&) { return true; }
    };

    State() : parser(json::service_parse_options()) {}

    bj::basic_parser<Handler> parser;
    error_code error;
    bool failed = false;
};

DashboardReader::DashboardReader() : state_(std::make_unique<State>()) {}
DashboardReader::~DashboardReader() = default;

bool DashboardReader::write(std::string_view piece) {
    if (state_->failed) return false;
    // With more set to true, the parser waits for further pieces instead of treating the end of
    // this piece as the end of the text.
    std::size_t used = state_->parser.write_some(true, piece.data(), piece.size(), state_->error);
    // Text after the value is as wrong as text that is not JSON.
    if (!state_->error && used < piece.size()) state_->error = bj::error::extra_data;
    state_->failed = static_cast<bool>(state_->error);
    return !state_->failed;
}

bool DashboardReader::finish() {
    if (state_->failed) return false;
    // Passing no bytes with more set to false ends the text, so an unclosed object or list fails
    // here.
    state_->parser.write_some(false, nullptr, 0, state_->error);
    state_->failed = static_cast<bool>(state_->error);
    return !state_->failed;
}

std::string DashboardReader::fault() const {
    return state_->error.message();
}

std::shared_ptr<const DashboardDocument> DashboardReader::document() {
    return state_->parser.handler().router.answer();
}

std::shared_ptr<const DashboardDocument> read_dashboard(std::string_view text) {
    DashboardReader reader;
    // Parse errors become JSONError with the parser's message; what document() throws passes
    // through unchanged.
    if (!reader.write(text) || !reader.finish()) throw JSONError(reader.fault());
    return reader.document();
}

}  // namespace tavrino::service
