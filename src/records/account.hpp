#pragma once
// The account record (the user's account as the service last described it, kept in the state file under
// "license") and the keys by which the page names the user's companies.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <initializer_list>
#include <string_view>

namespace tavrino::records {

// The state's "license" when present and not empty, else an empty object. Throws when it is something
// other than an object: a damaged state file is a fault to report, not bad input.
boost::json::object account_record(const boost::json::object& state);

// The account record's company profiles in the service's order; none when it has no "companies".
// Throws when "companies" is not an array.
const boost::json::array& company_profiles(const boost::json::object& account);

// One entry per company profile, in order: "key", the page's name for the company (company1, company2,
// ... by position), then the named members copied from the profile. Throws when a profile lacks one.
boost::json::array keyed_companies(const boost::json::object& account, std::initializer_list<std::string_view> members);

}  // namespace tavrino::records
