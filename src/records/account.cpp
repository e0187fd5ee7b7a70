#include "records/account.hpp"

#include <stdexcept>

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
    static const bj::array none;
    const bj::value* companies = json::member(account, "companies");
    if (companies == nullptr) return none;
    if (!companies->is_array()) throw std::invalid_argument("the account record's companies is not a JSON array");
    return companies->get_array();
}

std::string company_key(std::size_t position) {
    return "company" + std::to_string(position);
}

}  // namespace tavrino::records
