#pragma once
// Writes one row of the dashboard answer's `upcoming` or `results`, event by event as the parser reads it,
// straight into its list's written blocks (records/screen_cache.hpp): the compact text the writer gives for
// the row as a parsed document keeps it. A name given twice is resolved when its object closes, as the
// document parser resolves it; the row's keys (bid_no, bid_ord, open_dt) are noted on the way.
//
// The calls made for every member (names, texts, numbers) are defined here so that the parser's loop
// inlines them; what happens once a row (opening, closing, filing) is in the .cpp.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/write.hpp"
#include "records/screen_cache.hpp"

namespace tavrino::service {

// One member of an object being written: the spans of its name (with the quotes) and its value.
struct WrittenMember {
    std::uint64_t hash = 0;
    std::size_t name_begin = 0, name_end = 0;
    std::size_t value_begin = 0, value_end = 0;
};

// A quick sum of a written name (quotes included, so never empty): its length and its first and last
// eight bytes. Equal names give equal sums; unequal sums prove unequal names, which is all it is used for.
inline std::uint64_t name_hash(std::string_view text) {
    std::uint64_t head = 0, tail = 0;
    if (text.size() >= 8) {
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + text.size() - 8, 8);
    } else {
        std::memcpy(&head, text.data(), text.size());
    }
    return (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ text.size();
}

// The members of a row the views look at, as the row's last occurrence of each gives them.
enum class RowKey { BidNo, BidOrd, OpenDt, Other };

inline RowKey row_key_of(std::string_view written_name) {
    if (written_name == "\"bid_no\"") return RowKey::BidNo;
    if (written_name == "\"bid_ord\"") return RowKey::BidOrd;
    if (written_name == "\"open_dt\"") return RowKey::OpenDt;
    return RowKey::Other;
}

// A key as the row gave it; an absent key reads as an empty text.
struct KeyValue {
    bool is_text = false;
    bool empty = false;
    std::string text;  // the decoded text, or for any other value its written form
};

// Objects and arrays open inside the row are frames; each object's members are noted so that a repeated
// name can be resolved when it closes.
class RowWriter {
public:
    // Starts a row at the end of `rows`' last block (or a new block): writes its "{".
    void start(WrittenRows& rows);

    void open_object();
    void open_array();
    // True when the row itself closed; its text is then left open before the closing "}".
    bool close_object(std::size_t count);
    void close_array(std::size_t count);

    void name_part(std::string_view part) {
        if (!name_open_) {
            Frame& frame = frames_.back();
            if (members_.size() > frame.first_member) *out_ += ", ";
            name_begin_ = out_->size();
            out_->push_back('"');
            name_open_ = true;
        }
        json::write_escaped(*out_, part);
    }
    void name(std::string_view last_part) {
        name_part(last_part);
        out_->append("\": ", 3);
        name_open_ = false;
        WrittenMember member;
        member.name_begin = name_begin_;
        member.name_end = out_->size() - 2;
        std::string_view written(out_->data() + name_begin_, member.name_end - name_begin_);
        member.hash = name_hash(written);
        member.value_begin = out_->size();
        members_.push_back(member);
        if (in_row_itself()) {
            row_key_ = row_key_of(written);
            if (row_key_ != RowKey::Other) key(row_key_).text.clear();
        }
    }

    void text_part(std::string_view part) {
        if (!text_open_) {
            begin_value();
            out_->push_back('"');
            text_open_ = true;
        }
        json::write_escaped(*out_, part);
        if (in_row_itself() && row_key_ != RowKey::Other) key(row_key_).text.append(part);
    }
    void text(std::string_view last_part, std::size_t size) {
        text_part(last_part);
        out_->push_back('"');
        text_open_ = false;
        end_value(size == 0, true);
    }
    void integer(std::int64_t number) {
        begin_value();
        json::write_integer(*out_, number);
        end_value(number == 0);
    }
    void unsigned_integer(std::uint64_t number) {
        begin_value();
        json::write_integer(*out_, number);
        end_value(number == 0);
    }
    void real(double number) {
        begin_value();
        if (std::isfinite(number))
            json::write_number(*out_, number);
        else
            write_infinite(number);
        end_value(number == 0);
    }
    void boolean(bool value) {
        begin_value();
        *out_ += value ? "true" : "false";
        end_value(!value);
    }
    void null() {
        begin_value();
        *out_ += "null";
        end_value(true);
    }

    // Files the closed row with its keys. Returns the writer's complaint about a number JSON cannot
    // write, when the row holds one, as writing the row would report it.
    std::optional<std::string> finish();

private:
    struct Frame {
        bool is_object;
        std::size_t begin;
        std::size_t first_member;
        std::size_t elements;
    };

    // The row's own object is the first frame; its members are the row's keys.
    bool in_row_itself() const { return frames_.size() == 1; }
    KeyValue& key(RowKey which) { return keys_[static_cast<std::size_t>(which)]; }

    void begin_value() {
        if (frames_.empty()) return;
        Frame& frame = frames_.back();
        if (!frame.is_object && frame.elements++ > 0) *out_ += ", ";
    }
    void end_value(bool empty, bool is_text = false) {
        Frame& frame = frames_.back();
        if (!frame.is_object) return;
        members_.back().value_end = out_->size();
        if (!in_row_itself() || row_key_ == RowKey::Other) return;
        // Only the last occurrence of a name counts, so each one overwrites what an earlier one left.
        KeyValue& value = key(row_key_);
        value.is_text = is_text;
        value.empty = empty;
        if (!is_text) value.text.assign(*out_, members_.back().value_begin, out_->size() - members_.back().value_begin);
    }

    void write_infinite(double number);
    bool repeats_a_name(const Frame& frame, bool is_row);
    std::size_t keep_key(std::string_view text);

    WrittenRows* rows_ = nullptr;
    std::string* out_ = nullptr;
    std::size_t begin_ = 0;
    std::vector<Frame> frames_;
    std::vector<WrittenMember> members_;
    std::size_t name_begin_ = 0;
    bool name_open_ = false;
    bool text_open_ = false;
    bool infinite_ = false;
    RowKey row_key_ = RowKey::Other;
    std::array<KeyValue, 3> keys_;
    std::vector<std::uint64_t> names_without_repeats_;
};

}  // namespace tavrino::service
