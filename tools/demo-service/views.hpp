#pragma once
// The answers' JSON, built from a dataset in the members and order of docs/service-formats.md.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "dataset.hpp"

namespace demo {

// The preferences as the filters read them; the stored object keeps everything else.
struct Prefs {
    double min_bss = 0;
    double max_bss = 0;
    int days = 14;
    bool show_results = true;
};

boost::json::object default_prefs();
Prefs read_prefs(const boost::json::object& prefs);

// The stored preferences with the given members set: known members are checked (InputError when
// unusable) and written as numbers and booleans, unknown members are kept as they are.
boost::json::object merge_prefs(const boost::json::object& stored, const boost::json::value& given);

// Why a notice is not listed for the user, or nullopt when it is. `reference` is the time
// from which `days` counts ahead: the dataset's generation time.
std::optional<std::string> out_of_scope(const Notice& notice, const Prefs& prefs, std::time_t reference);

boost::json::object notice_row(const Notice& notice);
boost::json::object data_answer(const Dataset& data, const boost::json::object& prefs);
boost::json::object notice_answer(const Dataset& data, const Notice& notice);
boost::json::object agency_statistics(const Dataset& data, const std::string& agency);
boost::json::object find_answer(const Dataset& data, std::string_view query, const boost::json::object& prefs);
boost::json::object license_answer(const boost::json::object& prefs);
boost::json::object backtest_answer(const Dataset& data);

// The account record of /v1/license and /v1/data.
boost::json::object account_record();

}  // namespace demo
