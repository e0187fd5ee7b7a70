#pragma once
// The Korean vocabulary of the sample data: the account, agencies, places, titles, bidders.

#include <string>
#include <vector>

namespace demo {

struct Company {
    std::string key;
    std::string name;
    std::string bizno;
    std::string industry;
    std::vector<std::string> license_kw;
};

struct Account {
    std::string name;
    std::string plan;
    std::string expires;
    std::string province;
    std::vector<Company> companies;
};

const Account& demo_account();

struct City {
    std::string province;
    std::string name;
    std::vector<std::string> places;  // towns (읍, 면) of the city
};

enum class AgencyKind { City, Education, Corporation };

struct Agency {
    std::string name;       // demanding agency (dminstt)
    std::string announcer;  // announcing agency (ntce_instt)
    std::string province;
    std::string city;  // "" when the agency works all over its province
    AgencyKind kind;
};

// Title patterns use {place} (a town) or {school} (a school of that town).
struct Industry {
    std::string name;
    std::vector<std::vector<std::string>> license_sets;
    std::vector<std::string> titles;
    std::vector<std::string> school_titles;
};

const std::vector<City>& cities();
const std::vector<Agency>& agencies();
const std::vector<Industry>& industries();
const std::vector<std::string>& bidder_names();

// The city record of a province and city name; nullptr when unknown.
const City* find_city(const std::string& province, const std::string& name);

}  // namespace demo
