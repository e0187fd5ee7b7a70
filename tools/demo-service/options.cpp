/*
 * Turns command-line words into a Config. parse_options walks the arguments, splits each option
 * into a name and a value, and hands the pair to apply. apply checks the value and writes one
 * Config field. The first complaint stops parsing and is returned in error, along with whatever
 * fields were already set. --help only sets a flag, and parsing goes on after it. Numbers must
 * fill the whole argument, so trailing text is refused.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>

#include "dataset.hpp"
#include "values.hpp"

namespace demo {

const char* USAGE = R"(usage: tavrino-demo-service [options]

A stand-in for the Tavrino remote service with deterministic Korean sample data.

  --port N            port on 127.0.0.1 (0 = any free port; default 8700)
  --rows N            total notice rows, a quarter upcoming (default 60 upcoming + 120 results)
  --delay SECONDS     wait before each answer (fractions allowed; default 0)
  --fail MODE         none | error (every /v1 call answers 503) | silent (never answers)
  --latest VERSION    client_latest of /v1/ping (default: the client's own version)
  --download-url URL  download_url of /v1/ping
  --seed N            seed of the sample data (default 20261213)
  --token-every N     renewed token on every Nth successful answer (0 = never; default 5)
  --help              this text

Prints "listening on <port>" once it accepts connections. Ctrl+C or SIGTERM ends it.
)";

namespace {

// from_chars must consume the whole text, so "12abc" and "" both give nullopt rather than 12 or 0.
// A leading '+', leading spaces and values outside long long are refused as well.
std::optional<long long> whole_number(const std::string& text) {
    long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Uses the same whole-text rule. Unsigned from_chars takes no minus sign, so "-1" is refused
// instead of wrapping to a huge seed.
std::optional<unsigned long long> unsigned_number(const std::string& text) {
    unsigned long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Applies one option with its value; returns a complaint or "".
std::string apply(Config& config, const std::string& name, const std::string& value) {
    if (name == "--port") {
        auto port = whole_number(value);
        // The range is checked on the long long before the cast to int. 0 passes, which lets bind
        // pick any free port.
        if (!port || *port < 0 || *port > 65535) return "--port needs a number from 0 to 65535";
        config.port = static_cast<int>(*port);
    } else if (name == "--rows") {
        auto rows = whole_number(value);
        // As with the port, the range check happens on the long long before the narrowing cast.
        if (!rows || *rows < 0 || *rows > MAX_ROWS)
            return "--rows needs a number from 0 to " + std::to_string(MAX_ROWS);
        config.rows = static_cast<int>(*rows);
    } else if (name == "--delay") {
        // This is the only option read with number_of_text rather than from_chars. The 0 to 3600
        // check also turns away negative delays.
        auto delay = number_of_text(value);
        if (!delay || *delay < 0 || *delay > 3600) return "--delay needs seconds from 0 to 3600";
        config.delay = *delay;
    } else if (name == "--fail") {
        auto mode = fail_mode_named(value);
        if (!mode) return "--fail needs none, error or silent";
        config.fail = *mode;
    } else if (name == "--latest") {
        // Taken as given with no check, so "--latest=" stores an empty text.
        config.latest = value;
    } else if (name == "--download-url") {
        config.download_url = value;
    } else if (name == "--seed") {
        auto seed = unsigned_number(value);
        if (!seed) return "--seed needs a whole number";
        config.seed = *seed;
    } else if (name == "--token-every") {
        auto every = whole_number(value);
        // The upper cap keeps the cast to int in range.
        if (!every || *every < 0 || *every > 1000000) return "--token-every needs a number from 0 up";
        config.token_every = static_cast<int>(*every);
    } else {
        // Names are checked only here, after a value has already been taken. So "--foo bar"
        // consumes "bar" and then reports foo as unknown.
        return "unknown option " + name;
    }
    return "";
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        std::string name = arguments[at];
        // Help takes no value and does not end the loop, so a later bad option still sets error.
        // main looks at help before error.
        if (name == "--help" || name == "-h") {
            parsed.help = true;
            continue;
        }
        std::string value;
        // Both "--port 0" and "--port=0" are accepted.
        if (std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            // Only words starting with "--" are split, and only at the first '='. For example,
            // "--latest=a=b" keeps "a=b" as the value.
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (at + 1 < arguments.size()) {
            value = arguments[++at];
        } else {
            // This is a last word with nothing after it. A "--" name is told it needs a value;
            // anything else, such as a bare word or "-x", is reported as an unknown argument.
            parsed.error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name;
            return parsed;
        }
        // The first complaint ends parsing, and fields set by earlier options stay in
        // parsed.config.
        if (std::string complaint = apply(parsed.config, name, value); !complaint.empty()) {
            parsed.error = complaint;
            return parsed;
        }
    }
    return parsed;
}

}  // namespace demo
