#include "records/manual.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/local_time.hpp"
#include "platform/text.hpp"
#include "records/account.hpp"
#include "records/file_store.hpp"
#include "records/money.hpp"
#include "records/screen_cache.hpp"
#include "settings/settings.hpp"

namespace tavrino::records {

namespace bj = boost::json;

namespace {

const bj::value NULL_VALUE;

// A member's value, or null when absent: what the field readers receive for a missing field.
const bj::value& field(const bj::object& object, std::string_view name) {
    const bj::value* value = json::member(object, name);
    return value ? *value : NULL_VALUE;
}

std::string text_of(const bj::object& object, std::string_view name) {
    return json::as_text(json::member(object, name));
}

std::string replace_t_by_space(std::string text) {
    for (char& c : text)
        if (c == 'T') c = ' ';
    return text;
}

// The account record, the allowed industries, and the stored notices must have the shapes that the
// service and this file give them; anything else is a fault to report, not bad input from the form.
const bj::object& object_or_fail(const bj::value& value, const char* what) {
    if (!value.is_object()) throw std::invalid_argument(std::string(what) + " is not a JSON object");
    return value.get_object();
}

bj::array& array_or_fail(bj::value& value, const char* what) {
    if (!value.is_array()) throw std::invalid_argument(std::string(what) + " is not a JSON array");
    return value.get_array();
}

const bj::value& required(const bj::object& object, std::string_view name, const char* what) {
    const bj::value* value = json::member(object, name);
    if (!value) throw std::out_of_range(std::string(what) + " without '" + std::string(name) + "'");
    return *value;
}

std::vector<bj::value> allowed_industries(const bj::object& account) {
    std::vector<bj::value> industries;
    for (const auto& company : company_profiles(account))
        industries.push_back(required(object_or_fail(company, "a company profile"), "industry", "a company profile"));
    return industries;
}

bool is_allowed(const std::string& industry, const std::vector<bj::value>& industries) {
    for (const auto& allowed : industries)
        if (allowed.is_string() && allowed.get_string() == industry) return true;
    return false;
}

std::string format_minute(const platform::DateTime& minute, const char* form) {
    // Room for any int in each field, so the compiler can see nothing is ever cut.
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, form, minute.year, minute.month, minute.day, minute.hour, minute.minute);
    return buffer;
}

// Letters, digits, Hangul syllables and "-" only: the number becomes part of a mark's name, where a "|"
// would split it in the wrong place.
std::string cleaned_number(std::string_view typed) {
    std::u32string kept;
    for (char32_t character : text::decode(typed)) {
        bool ascii_letter = (character >= U'a' && character <= U'z') || (character >= U'A' && character <= U'Z');
        bool ascii_digit = character >= U'0' && character <= U'9';
        bool hangul_syllable = character >= 0xAC00 && character <= 0xD7A3;
        if (ascii_letter || ascii_digit || hangul_syllable || character == U'-') kept.push_back(character);
    }
    return text::cut(text::encode(kept), 40);
}

std::string cleaned_link(std::string_view typed) {
    std::string link = text::cut(typed, 300);
    bool web = link.starts_with("http://") || link.starts_with("https://");
    return web ? link : std::string();
}

bool same_number(const bj::value& notice, std::string_view number) {
    const bj::value& stored = required(object_or_fail(notice, "a stored notice"), "bid_no", "a stored notice");
    return stored.is_string() && stored.get_string() == number;
}

// Rewrites the manual file without the notice of that number, then lets `add` append to it.
void rewrite_without(std::string_view number, const std::function<void(bj::array&)>& add) {
    change_file(MANUAL_PATH, bj::array(), [&](bj::value& file) {
        bj::array& stored = array_or_fail(file, "manual.json");
        bj::array kept;
        for (auto& notice : stored)
            if (!same_number(notice, number)) kept.push_back(std::move(notice));
        add(kept);
        stored = std::move(kept);
    });
}

bj::value negated(const bj::value& number) {
    if (number.is_double()) return -number.get_double();
    if (number.is_int64()) return -number.get_int64();
    if (number.is_uint64()) return -static_cast<double>(number.get_uint64());
    return nullptr;
}

bj::array eligible_keys(const bj::object& notice, const bj::array& companies) {
    bj::array keys;
    const bj::value* industry = json::member(notice, "industry");
    for (const auto& entry : companies) {
        const bj::object& company = object_or_fail(entry, "a company entry");
        const bj::value* company_industry = json::member(company, "industry");
        if (industry && company_industry && *company_industry == *industry)
            keys.push_back(required(company, "key", "a company entry"));
    }
    return keys;
}

// The form's fields, checked and cleaned, as they will be stored.
struct NoticeForm {
    std::string name;
    platform::DateTime opening;
    double bss;
    double lwlt;
    double rng;
    std::optional<double> a_amount;
    std::optional<double> presmpt;
    std::string industry;
    std::string deadline;
    std::string number;
    std::string url;
    std::string agency;
    std::string region;
};

// Runs the checks in their fixed order; the first that fails is the one reported, and nothing is written.
NoticeForm checked_form(const bj::object& body, const bj::object& account) {
    std::vector<bj::value> industries = allowed_industries(account);
    NoticeForm form;

    form.name = text::cut(text::trim(text_of(body, "name")), 200);
    if (form.name.empty()) throw InputError("공고명을 넣어 주세요.");

    std::string opening_text = text::cut(replace_t_by_space(text::trim(text_of(body, "open_dt"))), 16);
    auto opening = platform::read_date_time(opening_text, platform::DateTimeForm::TypedMinute);
    if (!opening) throw InputError("개찰 일시를 넣어 주세요.");
    form.opening = *opening;

    form.bss = *_num(field(body, "bss"), "기초금액", 1'000'000, 1'000'000'000'000, ReadAs::Money);
    form.lwlt = *_num(field(body, "lwlt"), "낙찰하한율", 50, 100);
    form.rng = *_num(field(body, "rng"), "예비가격 범위", 0.5, 10);
    form.a_amount = _num(field(body, "a_amount"), "A값", 0, form.bss / 2, ReadAs::Money, Required::No);
    form.presmpt = _num(field(body, "presmpt"), "추정가격", 0, 1'000'000'000'000, ReadAs::Money, Required::No);

    form.industry = text::trim(text_of(body, "industry"));
    if (!is_allowed(form.industry, industries)) throw InputError("업종을 골라 주세요.");

    form.deadline = text::cut(replace_t_by_space(text::trim(text_of(body, "deadline"))), 16);
    form.number = cleaned_number(text_of(body, "no"));
    if (form.number.empty()) form.number = format_minute(form.opening, "%04d%02d%02d%02d%02d");
    form.url = cleaned_link(text_of(body, "url"));
    form.agency = text::cut(text_of(body, "dminstt"), 60);
    if (form.agency.empty()) form.agency = "직접 입력";
    // The region is chosen before trimming, so a region of spaces only gives no region, not the province.
    std::string region = text_of(body, "region");
    if (region.empty()) region = text_of(account, "province");
    form.region = text::cut(text::trim(region), 60);
    return form;
}

// The stored notice, members in the file's order, saved now.
bj::object notice_to_store(const NoticeForm& form) {
    bj::object notice;
    notice["bid_no"] = std::string(MANUAL_PREFIX) + form.number;
    notice["bid_ord"] = "000";
    notice["name"] = form.name;
    notice["dminstt"] = form.agency;
    notice["open_dt"] = format_minute(form.opening, "%04d-%02d-%02d %02d:%02d:00");
    notice["deadline"] = form.deadline;
    notice["bss"] = form.bss;
    notice["lwlt"] = form.lwlt;
    notice["rng"] = form.rng;
    notice["a_amount"] = form.a_amount.value_or(0.0);
    notice["presmpt"] = form.presmpt ? bj::value(*form.presmpt) : bj::value(nullptr);
    notice["industry"] = form.industry;
    notice["region"] = form.region;
    notice["url"] = form.url;
    notice["created"] = platform::format_local(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S");
    return notice;
}

// Replaces the stored notice of that number, or adds it; either way it goes to the end.
void store_replacing(std::string_view bid_no, bj::object notice) {
    rewrite_without(bid_no, [&](bj::array& kept) { kept.push_back(std::move(notice)); });
}

// A recommendation asked for afterwards must be computed from the saved amounts.
void forget_recommendations(const std::string& bid_no) {
    CACHE.forget_recommendations(bid_no);
}

}  // namespace

bj::array manuals() {
    bj::value file = jload(MANUAL_PATH, bj::array());
    return std::move(array_or_fail(file, "manual.json"));
}

bj::object save_manual(const bj::value& request) {
    const bj::object& body = object_or_fail(request, "the notice form");
    NoticeForm form = checked_form(body, account_record(state()));
    bj::object notice = notice_to_store(form);
    std::string bid_no = std::string(notice.at("bid_no").get_string());
    store_replacing(bid_no, std::move(notice));
    // Only after the file lock is released: the two locks are never held together.
    forget_recommendations(bid_no);
    return bj::object{{"bid_no", bid_no}, {"bid_ord", "000"}};
}

bj::object delete_manual(const bj::value& bid_no) {
    const bj::string* number = bid_no.if_string();
    if (!number || !number->starts_with(MANUAL_PREFIX)) throw InputError("직접 넣은 공고만 지울 수 있어요.");
    rewrite_without(*number, [](bj::array&) {});
    return bj::object{{"ok", true}};
}

bj::object manual_record(const bj::object& notice, const bj::array& companies) {
    auto copy = [&](std::string_view name) { return field(notice, name); };
    const bj::value& a_amount = field(notice, "a_amount");
    bool has_a_value = !json::is_empty(a_amount);
    bj::object record;
    record["bid_no"] = required(notice, "bid_no", "a stored notice");
    record["bid_ord"] = "000";
    record["name"] = copy("name");
    record["dminstt"] = copy("dminstt");
    record["ntce_instt"] = copy("dminstt");
    record["notice_dt"] = copy("created");
    record["open_dt"] = copy("open_dt");
    record["presmpt_prce"] = copy("presmpt");
    record["bssamt"] = copy("bss");
    record["lwlt_rate"] = copy("lwlt");
    record["rng_bgn"] = negated(field(notice, "rng"));
    record["rng_end"] = copy("rng");
    record["a_value"] = has_a_value ? a_amount : bj::value(nullptr);
    record["a_yn"] = has_a_value ? "Y" : "N";
    record["regions"] = copy("region");
    record["licenses"] = nullptr;
    record["detail_url"] = copy("url");
    record["cntrct_method"] = "";
    record["site_rgn"] = copy("region");
    record["eligible"] = eligible_keys(notice, companies);
    record["src"] = "직접";
    record["deadline"] = json::is_empty(field(notice, "deadline")) ? bj::value("") : field(notice, "deadline");
    return record;
}

}  // namespace tavrino::records
