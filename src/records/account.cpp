/*
 * Reads the account record from the state object's "license", lists its company profiles, and
 * builds the page's company entries from them.
 */
#include "records/account.hpp"

#include <stdexcept>
#include <string>

#include "json/json.hpp"

namespace tavrino::records {

namespace bj = boost::json;

bj::object account_record(const bj::object& state) {
    const bj::value* license = json::member(state, "license");
    if (json::is_empty(license)) return {};
    if (!license->is_object()) throw std::invalid_argument("the account record is not a JSON object");
    return license->get_object();
}

const bj::array& company_profiles(const bj::object& account) {
    // A static empty array, so the reference returned when "companies" is absent stays valid after
    // the call.
    static const bj::array none;
    const bj::value* companies = json::member(account, "companies");
    if (companies == nullptr) return none;
    if (!companies->is_array()) throw std::invalid_argument("the account record's companies is not a JSON array");
    return companies->get_array();
}

bj::array keyed_companies(const bj::object& account, std::initializer_list<std::string_view> members) {
    bj::array entries;
    for (const auto& profile : company_profiles(account)) {
        bj::object entry;
        // The key is numbered before the push, so the first profile gets "company1" and the second
        // "company2".
        entry["key"] = "company" + std::to_string(entries.size() + 1);
        for (std::string_view name : members) entry[name] = profile.as_object().at(name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace tavrino::records
