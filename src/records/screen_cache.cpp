/*
 * Each cache operation runs under lock_. Entries that an operation removes are moved into locals
 * declared before the lock_guard; because locals are destroyed in reverse order, those entries are
 * freed after the guard has unlocked.
 */
#include "records/screen_cache.hpp"

#include <boost/json/object.hpp>

#include "json/json.hpp"
#include "settings/settings.hpp"

namespace tavrino {

// The one process-wide cache, a namespace-scope object.
Cache CACHE;

namespace {

using Recommendations = std::map<RecommendationKey, std::shared_ptr<const bj::value>>;

// A missing `generated` counts as null.
const bj::value& generated_of(const bj::object& data) {
    // A function-local static, so the returned reference outlives the call; default-constructed,
    // it is null.
    static const bj::value none;
    const bj::value* generated = json::member(data, "generated");
    return generated ? *generated : none;
}

// Moves the entries that `leaves` selects into `removed`, so that they are freed outside the lock.
template <typename Predicate>
void take_out(Recommendations& from, Recommendations& removed, Predicate leaves) {
    // The iterator is advanced before extract invalidates the one it was given; extract unlinks
    // the node without freeing it.
    for (auto entry = from.begin(); entry != from.end();) {
        if (leaves(entry->first))
            removed.insert(from.extract(entry++));
        else
            ++entry;
    }
}

}  // namespace

void Cache::store_dashboard(std::shared_ptr<const DashboardDocument> answer) {
    Recommendations stale;
    auto now = std::chrono::system_clock::now();
    std::lock_guard guard(lock_);
    // Nothing is dropped on the first store, while data_ is still null.
    if (data_ && !json::same_value(generated_of(data_->members), generated_of(answer->members))) {
        take_out(recommendations_, stale,
                 [](const RecommendationKey& key) { return !key.number.starts_with(MANUAL_PREFIX); });
    }
    // The previous document goes with `answer` when this function returns, after the lock.
    data_.swap(answer);
    // now was read before waiting for the lock, so the stored time is when the call was made.
    data_at_ = now;
}

void Cache::forget_dashboard() {
    std::shared_ptr<const DashboardDocument> previous;
    std::lock_guard guard(lock_);
    previous.swap(data_);
}

std::optional<StoredDashboard> Cache::dashboard() const {
    std::lock_guard guard(lock_);
    if (!data_) return std::nullopt;
    // store_dashboard sets data_at_ whenever it sets data_, and clear resets both, so the
    // dereference finds a value.
    return StoredDashboard{data_, *data_at_};
}

std::shared_ptr<const bj::object> Cache::current_data() const {
    std::lock_guard guard(lock_);
    if (!data_) return nullptr;
    // Shares the document's ownership: the members live as long as the pointer does.
    return std::shared_ptr<const bj::object>(data_, &data_->members);
}

std::shared_ptr<const bj::value> Cache::find_recommendation(const RecommendationKey& key) const {
    std::lock_guard guard(lock_);
    auto found = recommendations_.find(key);
    return found == recommendations_.end() ? nullptr : found->second;
}

void Cache::store_recommendation(RecommendationKey key, std::shared_ptr<const bj::value> answer) {
    std::lock_guard guard(lock_);
    // swap leaves any earlier value in answer, which is released after the guard unlocks.
    recommendations_[std::move(key)].swap(answer);
}

void Cache::forget_recommendations(const std::string& number) {
    Recommendations removed;
    std::lock_guard guard(lock_);
    take_out(recommendations_, removed, [&](const RecommendationKey& key) { return key.number == number; });
}

void Cache::clear() {
    std::shared_ptr<const DashboardDocument> previous;
    Recommendations removed;
    std::lock_guard guard(lock_);
    previous.swap(data_);
    data_at_.reset();
    removed.swap(recommendations_);
}

}  // namespace tavrino
