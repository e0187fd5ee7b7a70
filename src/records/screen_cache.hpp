#pragma once
// The screen cache: the last dashboard answer and the recommendations already fetched, shared by all
// request threads. Stored documents are never modified afterwards, so readers copy a pointer only.
// It lives beside the records because saving a hand-entered notice prunes its recommendations.
//
// Locking lives here and nowhere else. Every operation takes the cache's own lock for a few in-memory
// steps and releases it before it returns; none reads a file or calls the service. So the cache lock is
// never held together with the record files' lock, and never while the service is called. Documents
// that an operation replaces are let go after the lock is released, so freeing a large one does not
// hold up other threads.
#include <boost/json/value.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrino {

namespace bj = boost::json;

struct RecommendationKey {
    std::string number;
    std::string order;
    int k = 1;
    // The dashboard's `generated` member in its compact written form; absent when there was none.
    std::optional<std::string> generated;
    auto operator<=>(const RecommendationKey&) const = default;
};

// A list of the dashboard's notice rows kept in their written (compact JSON) form: about a third of
// the memory of a document of them, and answered by copying. Each row's text stops before its closing
// "}", so that `marked` can still be set on the way out (in place when the row has it).
struct WrittenRow {
    // The row's text is blocks[block][begin, end).
    std::size_t block = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    // The span of the row's own `marked` value within the text; empty when the row has none.
    std::size_t marked_begin = 0;
    std::size_t marked_end = 0;
    bool has_members = false;
    // bid_no and bid_ord, the row's key in the marks, when both are texts.
    bool has_mark_key = false;
    // Spans in the list's `keys`: bid_no, bid_ord, and open_dt as text ("" when missing), the sort key.
    std::size_t number_at = 0, number_size = 0;
    std::size_t order_at = 0, order_size = 0;
    std::size_t open_at = 0, open_size = 0;
};
// The text is kept in blocks of a fixed size rather than one string: growing one string of 10 MB and
// more copies it over and over and holds two copies at its last growth. The keys of all rows share one
// text as well: a small allocation per row would be left scattered over the pages the parsed answer
// used, and keep every one of them resident.
struct WrittenRows {
    std::vector<std::string> blocks;
    std::string keys;
    std::vector<WrittenRow> rows;

    std::string_view number(const WrittenRow& row) const { return key(row.number_at, row.number_size); }
    std::string_view order(const WrittenRow& row) const { return key(row.order_at, row.order_size); }
    std::string_view open_time(const WrittenRow& row) const { return key(row.open_at, row.open_size); }

private:
    std::string_view key(std::size_t at, std::size_t size) const { return std::string_view(keys).substr(at, size); }
};

// A dashboard answer as the cache keeps it: every member in the service's order, with `upcoming` and
// `results` (when they are lists of objects) held as written rows and left null in `members`.
struct DashboardDocument {
    bj::object members;
    std::optional<WrittenRows> upcoming;
    std::optional<WrittenRows> results;
};

// A dashboard document and when it was stored.
struct StoredDashboard {
    std::shared_ptr<const DashboardDocument> document;
    std::chrono::system_clock::time_point stored_at;
};

class Cache {
public:
    // Stores a fresh dashboard answer as of now. When its `generated` member differs from the stored
    // answer's (a missing one counts as null), the recommendations of service notices are dropped;
    // those of hand-entered notices do not depend on the service's data and stay.
    void store_dashboard(std::shared_ptr<const DashboardDocument> answer);
    // Forgets the dashboard (not its time, nor the recommendations): the next load must ask the service.
    void forget_dashboard();
    // The current dashboard for reading, or nothing when none is stored.
    std::optional<StoredDashboard> dashboard() const;
    // The members of the current dashboard (its rows aside), or null.
    std::shared_ptr<const bj::object> current_data() const;

    // A recommendation already fetched under that key, or null.
    std::shared_ptr<const bj::value> find_recommendation(const RecommendationKey& key) const;
    // Stores a recommendation, replacing any earlier one under the same key.
    void store_recommendation(RecommendationKey key, std::shared_ptr<const bj::value> answer);
    // Drops the recommendations of one notice number, whatever their order, k and generation.
    void forget_recommendations(const std::string& number);

    // Forgets everything at once.
    void clear();

private:
    mutable std::mutex lock_;
    std::shared_ptr<const DashboardDocument> data_;
    // When data_ was stored; kept when the dashboard alone is forgotten, unused until the next store.
    std::optional<std::chrono::system_clock::time_point> data_at_;
    std::map<RecommendationKey, std::shared_ptr<const bj::value>> recommendations_;
};

extern Cache CACHE;

}  // namespace tavrino
