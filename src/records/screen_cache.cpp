#include "records/screen_cache.hpp"

namespace tavrino {

Cache CACHE;

void Cache::clear() {
    std::lock_guard guard(lock);
    data.reset();
    data_at.reset();
    rec = {};
}

std::shared_ptr<const bj::object> Cache::current_data() {
    std::lock_guard guard(lock);
    return data;
}

void Cache::forget_recommendations(const std::string& number) {
    std::lock_guard guard(lock);
    std::erase_if(rec, [&](const auto& entry) { return entry.first.number == number; });
}

}  // namespace tavrino
