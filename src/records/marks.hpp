#pragma once
// Bid marks: the user's private "done" ticks on notices, kept in the marks file and never sent anywhere.
// The file is one object: "number|order" -> the local time the mark was set.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tavrino::records {

// The marked (number, order) pairs, compared exactly. Built once per request and then asked for every row,
// so a lookup is one hash of the two texts and allocates nothing.
class MarkSet {
public:
    void insert(std::string_view number, std::string_view order);
    bool contains(std::string_view number, std::string_view order) const;
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

private:
    struct Key {
        std::string number;
        std::string order;
    };
    struct KeyView {
        std::string_view number;
        std::string_view order;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& key) const;
        std::size_t operator()(const Key& key) const { return (*this)(KeyView{key.number, key.order}); }
    };
    struct Equal {
        using is_transparent = void;
        static KeyView view(const Key& key) { return {key.number, key.order}; }
        static KeyView view(const KeyView& key) { return key; }
        template <typename Left, typename Right>
        bool operator()(const Left& left, const Right& right) const {
            return view(left).number == view(right).number && view(left).order == view(right).order;
        }
    };
    std::unordered_set<Key, Hash, Equal> keys_;
};

// The marks the file holds now; no file gives no marks. Throws FileError when the file cannot be read,
// and when it holds valid JSON that is not an object.
MarkSet marks();

// Sets (`done` not empty) or clears the mark of body's bid_no/bid_ord. Answers {"ok": true, "done": bool}.
// Throws InputError "공고가 없어요." without touching the file when bid_no is empty.
boost::json::object set_mark(const boost::json::value& body);

}  // namespace tavrino::records
