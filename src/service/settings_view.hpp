#pragma once
// The settings screen and the update notice: views of the account and of the service's ping.
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::service {

namespace bj = boost::json;

bj::object settings_for_ui();
bj::object save_prefs(const bj::value& body);
bj::object update_check();

// The whole numbers of each run of decimal digits in a version text, in order.
// Each number is its digits without leading zeros, so any length compares exactly.
std::vector<std::string> version_sequence(std::string_view version);
bool version_newer(std::string_view latest, std::string_view current);

}  // namespace tavrino::service
