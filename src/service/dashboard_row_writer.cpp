#include "service/dashboard_row_writer.hpp"

#include <algorithm>

#include "errors/errors.hpp"
#include "json/json.hpp"

namespace tavrino::service {

namespace {

// Rows are written into blocks of this size; a row that does not fit in what is left starts the next one.
constexpr std::size_t BLOCK_SIZE = 256 * 1024;
constexpr std::size_t ROOM_FOR_A_ROW = BLOCK_SIZE / 8;

// A number JSON cannot write, kept in a row's text until the row is judged: the parser reads it back as
// the same infinity, and the writer never writes it for a finite number.
constexpr std::string_view INFINITE_TEXT = "1e999";

std::string& block_for_next_row(std::vector<std::string>& blocks) {
    if (blocks.empty() || blocks.back().size() > BLOCK_SIZE - ROOM_FOR_A_ROW) blocks.emplace_back().reserve(BLOCK_SIZE);
    return blocks.back();
}

bool same_name(std::string_view text, const WrittenMember& left, const WrittenMember& right) {
    return left.hash == right.hash && text.substr(left.name_begin, left.name_end - left.name_begin) ==
                                          text.substr(right.name_begin, right.name_end - right.name_begin);
}

// Names are written escaped, and escaping maps different texts to different texts, so equal written names
// are equal names.
bool has_repeated_name(const WrittenMember* members, std::size_t count) {
    if (count < 2) return false;
    if (count <= 32) {
        for (std::size_t i = 1; i < count; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (members[i].hash == members[j].hash) return true;
        return false;
    }
    std::vector<std::uint64_t> hashes(count);
    for (std::size_t i = 0; i < count; ++i) hashes[i] = members[i].hash;
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end();
}

// Rewrites an object whose members repeat a name as the document parser keeps it: each name once, in the
// place where it first came, with the last value given for it. The object's text runs from `begin` to the
// end of `out`; `members` becomes the members as rewritten.
void keep_last_of_each_name(std::string& out, std::size_t begin, std::vector<WrittenMember>& members, std::size_t first,
                            bool closed) {
    std::string text = "{";
    std::vector<WrittenMember> kept;
    for (std::size_t i = first; i < members.size(); ++i) {
        bool seen = false;
        for (std::size_t j = first; j < i && !seen; ++j) seen = same_name(out, members[i], members[j]);
        if (seen) continue;
        std::size_t last = i;
        for (std::size_t j = i + 1; j < members.size(); ++j)
            if (same_name(out, members[i], members[j])) last = j;
        if (kept.size() > 0) text += ", ";
        WrittenMember member;
        member.hash = members[i].hash;
        member.name_begin = begin + text.size();
        text.append(out, members[i].name_begin, members[i].name_end - members[i].name_begin);
        member.name_end = begin + text.size();
        text += ": ";
        member.value_begin = begin + text.size();
        text.append(out, members[last].value_begin, members[last].value_end - members[last].value_begin);
        member.value_end = begin + text.size();
        kept.push_back(member);
    }
    if (closed) text += '}';
    out.resize(begin);
    out += text;
    members.resize(first);
    members.insert(members.end(), kept.begin(), kept.end());
}

// The writer's own complaint about the row's first number it cannot write, in the row's final order.
std::optional<std::string> unwritable_number(const std::string& row_text) {
    try {
        json::compact(json::parse(row_text));
    } catch (const JSONError& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace

void RowWriter::start(WrittenRows& rows) {
    rows_ = &rows;
    out_ = &block_for_next_row(rows.blocks);
    begin_ = out_->size();
    frames_.clear();
    members_.clear();
    for (auto& value : keys_) value = KeyValue{};
    infinite_ = false;
    open_object();
}

void RowWriter::open_object() {
    begin_value();
    frames_.push_back({true, out_->size(), members_.size(), 0});
    out_->push_back('{');
}

void RowWriter::open_array() {
    begin_value();
    frames_.push_back({false, out_->size(), members_.size(), 0});
    out_->push_back('[');
}

bool RowWriter::close_object(std::size_t count) {
    Frame frame = frames_.back();
    bool row_ends = in_row_itself();
    if (repeats_a_name(frame, row_ends))
        keep_last_of_each_name(*out_, frame.begin, members_, frame.first_member, !row_ends);
    else if (!row_ends)
        out_->push_back('}');
    if (row_ends) return true;
    members_.resize(frame.first_member);
    frames_.pop_back();
    end_value(count == 0);
    return false;
}

void RowWriter::close_array(std::size_t count) {
    out_->push_back(']');
    frames_.pop_back();
    end_value(count == 0);
}

void RowWriter::write_infinite(double number) {
    if (number < 0) out_->push_back('-');
    *out_ += INFINITE_TEXT;
    infinite_ = true;
}

std::optional<std::string> RowWriter::finish() {
    std::string& text = *out_;
    WrittenRow row;
    row.block = rows_->blocks.size() - 1;
    row.begin = begin_;
    row.end = text.size();
    row.has_members = !members_.empty();
    for (const auto& member : members_) {
        if (std::string_view(text).substr(member.name_begin, member.name_end - member.name_begin) != "\"marked\"")
            continue;
        row.marked_begin = member.value_begin;
        row.marked_end = member.value_end;
    }
    const KeyValue& number = key(RowKey::BidNo);
    const KeyValue& order = key(RowKey::BidOrd);
    if (number.is_text && order.is_text) {
        row.has_mark_key = true;
        row.number_at = keep_key(number.text);
        row.number_size = number.text.size();
        row.order_at = keep_key(order.text);
        row.order_size = order.text.size();
    }
    // The sort key is open_dt "as text": a text as itself, an empty value as "", anything else written.
    const KeyValue& open = key(RowKey::OpenDt);
    std::string_view open_time = open.is_text || !open.empty ? std::string_view(open.text) : std::string_view();
    row.open_at = keep_key(open_time);
    row.open_size = open_time.size();
    rows_->rows.push_back(row);
    if (!infinite_) return std::nullopt;
    return unwritable_number(text.substr(row.begin, row.end - row.begin) + "}");
}

// Rows mostly repeat the names of the row before, in the same order: names whose sums match those of
// a row without repeats are all different as well, which is one comparison a name.
bool RowWriter::repeats_a_name(const Frame& frame, bool is_row) {
    const WrittenMember* members = members_.data() + frame.first_member;
    std::size_t count = members_.size() - frame.first_member;
    if (!is_row) return has_repeated_name(members, count);
    bool as_before = count == names_without_repeats_.size() &&
                     std::equal(names_without_repeats_.begin(), names_without_repeats_.end(), members,
                                [](std::uint64_t hash, const WrittenMember& member) { return hash == member.hash; });
    if (as_before) return false;
    if (has_repeated_name(members, count)) return true;
    names_without_repeats_.clear();
    for (std::size_t i = 0; i < count; ++i) names_without_repeats_.push_back(members[i].hash);
    return false;
}

std::size_t RowWriter::keep_key(std::string_view text) {
    std::size_t at = rows_->keys.size();
    rows_->keys.append(text);
    return at;
}

}  // namespace tavrino::service
