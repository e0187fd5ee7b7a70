/*
 * Keeps the demo service's shared state behind one mutex: each public member takes the lock, then
 * reads or replaces the settings, the dataset pointer, the stored preferences or a counter, and
 * returns a copy. The dataset is held as a shared pointer to a const dataset, so data() hands
 * readers a snapshot that a later regeneration replaces rather than alters. Regeneration happens
 * in the constructor and whenever update_config changes rows. Answer, token and ticket counters
 * only grow for the life of the object.
 */
#include "service.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "clock.hpp"
#include "errors.hpp"
#include "random.hpp"
#include "values.hpp"
#include "views.hpp"

namespace json = boost::json;

namespace demo {

// Only these three exact lower-case names are accepted; any other text gives nullopt, which
// update_config turns into an InputError.
std::optional<FailMode> fail_mode_named(std::string_view name) {
    if (name == "none") return FailMode::None;
    if (name == "error") return FailMode::Error;
    if (name == "silent") return FailMode::Silent;
    return std::nullopt;
}

const char* fail_mode_name(FailMode mode) {
    switch (mode) {
        case FailMode::None:
            return "none";
        case FailMode::Error:
            return "error";
        case FailMode::Silent:
            return "silent";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return "none";
}

// The dataset is generated before the object can be shared, so regenerate_locked needs no lock
// here.
Service::Service(Config config) : config_(std::move(config)), prefs_(default_prefs()) {
    regenerate_locked();
}

// Passes the seed, the row count and the current wall-clock time. The caller must hold mutex_ or
// be the constructor.
void Service::regenerate_locked() {
    data_ = generate_dataset(config_.seed, config_.rows, std::time(nullptr));
}

Config Service::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

// rows and generated are read from the current dataset, not from config_.
json::object Service::config_answer() const {
    std::lock_guard lock(mutex_);
    json::object answer;
    answer["fail"] = fail_mode_name(config_.fail);
    answer["delay"] = config_.delay;
    answer["latest"] = config_.latest;
    answer["rows"] = data_->rows;
    answer["token_every"] = config_.token_every;
    answer["download_url"] = config_.download_url;
    answer["seed"] = config_.seed;
    answer["generated"] = data_->generated;
    return answer;
}

// Every member is validated and applied to a copy, and the first bad or unknown member throws
// before config_ is touched. An empty object changes nothing and returns the current answer.
json::object Service::update_config(const json::value& given) {
    if (!given.is_object()) throw InputError("설정은 JSON 객체여야 해요.");
    const json::object& changes = given.get_object();
    std::unique_lock lock(mutex_);
    // Everything is checked on a copy first, so a bad member changes nothing.
    Config next = config_;
    for (const auto& entry : changes) {
        std::string_view name = entry.key();
        const json::value& value = entry.value();
        if (name == "fail") {
            std::optional<FailMode> mode = value.is_string() ? fail_mode_named(value.get_string()) : std::nullopt;
            if (!mode) throw InputError("fail은 none, error, silent 중 하나여야 해요.");
            next.fail = *mode;
        } else if (name == "delay") {
            std::optional<double> delay = number_of(value);
            // Numbers or number texts are accepted: "2.5" gives 2.5 seconds, while "-1" or 4000 is
            // rejected.
            if (!delay || *delay < 0 || *delay > 3600) throw InputError("delay는 0에서 3600 사이의 초여야 해요.");
            next.delay = *delay;
        } else if (name == "latest" || name == "download_url") {
            if (!value.is_string()) throw InputError(std::string(name) + "은(는) 문자열이어야 해요.");
            (name == "latest" ? next.latest : next.download_url) = std::string(value.get_string());
        } else if (name == "rows") {
            std::optional<double> rows = number_of(value);
            // Must be a whole number from 0 to MAX_ROWS, so 2.5 is rejected and the text "1,000"
            // reads as 1000.
            if (!rows || *rows < 0 || *rows > MAX_ROWS || *rows != std::floor(*rows))
                throw InputError("rows는 0에서 " + std::to_string(MAX_ROWS) + " 사이의 정수여야 해요.");
            next.rows = static_cast<int>(*rows);
        } else if (name == "token_every") {
            std::optional<double> every = number_of(value);
            // 0 turns off periodic tokens in token_for_answer, and the upper bound keeps the cast
            // to int in range.
            if (!every || *every < 0 || *every != std::floor(*every) || *every > 1.0e6)
                throw InputError("token_every는 0 이상의 정수여야 해요.");
            next.token_every = static_cast<int>(*every);
        } else {
            throw InputError("알 수 없는 설정이에요: " + std::string(name));
        }
    }
    // Compared before the assignment, so setting rows to its current value keeps the existing
    // dataset.
    bool size_changed = next.rows != config_.rows;
    config_ = next;
    if (size_changed) regenerate_locked();
    // config_answer takes mutex_ itself, and std::mutex is not recursive, so the lock must be
    // released first.
    lock.unlock();
    return config_answer();
}

// A caller keeps its dataset alive through this pointer, even after update_config swaps in a new
// one.
std::shared_ptr<const Dataset> Service::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

json::object Service::prefs() const {
    std::lock_guard lock(mutex_);
    return prefs_;
}

json::object Service::store_prefs(const json::value& given) {
    std::lock_guard lock(mutex_);
    // merge_prefs throws before the assignment, so a rejected store leaves prefs_ as it was.
    prefs_ = merge_prefs(prefs_, given);
    return prefs_;
}

// Each call counts one answer. A token is issued when the count is a multiple of token_every, or
// when this is the first request ever seen without a token. With token_every 5, the 5th, 10th and
// 15th answers carry tokens, plus the first tokenless one. The nth token uses derived indices 2n
// and 2n+1, so the first uses 2 and 3.
std::optional<std::string> Service::token_for_answer(bool request_had_token) {
    std::lock_guard lock(mutex_);
    ++answers_;
    bool periodic = config_.token_every > 0 && answers_ % static_cast<std::uint64_t>(config_.token_every) == 0;
    bool first_without = !request_had_token && !tokenless_answered_;
    if (!request_had_token) tokenless_answered_ = true;
    if (!periodic && !first_without) return std::nullopt;
    // Tokens look opaque but follow from the seed, so two runs hand out the same ones.
    ++tokens_;
    // "demo." plus 32 hex digits plus the terminator needs 38 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "demo.%016llx%016llx",
                  static_cast<unsigned long long>(derive_seed(config_.seed, 2 * tokens_)),
                  static_cast<unsigned long long>(derive_seed(config_.seed, 2 * tokens_ + 1)));
    return std::string(text);
}

// The counter never resets, so the number keeps rising across a change of date: it is at least
// four digits and is prefixed by today's local date.
std::string Service::next_ticket() {
    std::lock_guard lock(mutex_);
    char text[48];
    std::snprintf(text, sizeof text, "INS-%s-%04llu", format_local(std::time(nullptr), "%Y%m%d").c_str(),
                  static_cast<unsigned long long>(++tickets_));
    return text;
}

}  // namespace demo
