#pragma once
// The demo service's shared state: its settings, the current dataset, the stored preferences
// and the token and ticket counters. Every member function may be called from any thread.

#include <atomic>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client_version.hpp"
#include "dataset.hpp"

namespace demo {

enum class FailMode { None, Error, Silent };

struct Config {
    int port = 8700;
    int rows = 0;  // 0: the default 60 upcoming + 120 results
    double delay = 0;
    FailMode fail = FailMode::None;
    std::string latest{tavrino::CLIENT_VERSION};
    std::string download_url = "https://example.com/tavrino/tavrino-setup.exe";
    std::uint64_t seed = 20261213;
    int token_every = 5;
};

std::optional<FailMode> fail_mode_named(std::string_view name);
const char* fail_mode_name(FailMode mode);

class Service {
public:
    explicit Service(Config config);

    Config config() const;
    boost::json::object config_answer() const;
    // Applies the members given (fail, delay, latest, rows, token_every, download_url);
    // a change of rows regenerates the data. Throws InputError and changes nothing on bad input.
    boost::json::object update_config(const boost::json::value& given);

    std::shared_ptr<const Dataset> data() const;

    boost::json::object prefs() const;
    boost::json::object store_prefs(const boost::json::value& given);

    // Counts one successful answer and says whether it carries a renewed token, and which.
    std::optional<std::string> token_for_answer(bool request_had_token);

    std::string next_ticket();

    std::atomic<bool> stopping{false};
    std::atomic<int> open_connections{0};

private:
    void regenerate_locked();

    mutable std::mutex mutex_;
    Config config_;
    std::shared_ptr<const Dataset> data_;
    boost::json::object prefs_;
    std::uint64_t answers_ = 0;
    std::uint64_t tokens_ = 0;
    bool tokenless_answered_ = false;
    std::uint64_t tickets_ = 0;
};

}  // namespace demo
