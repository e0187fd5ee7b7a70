#include "service/dashboard_reader.hpp"

#include <algorithm>
#include <array>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "errors/errors.hpp"
#include "json/json.hpp"

namespace tavrino::service {

namespace {

using boost::json::error_code;

// Rows are written into blocks of this size; a row that does not fit in what is left starts the next one.
constexpr std::size_t BLOCK_SIZE = 256 * 1024;
constexpr std::size_t ROOM_FOR_A_ROW = BLOCK_SIZE / 8;

// A number JSON cannot write, kept in a row's text until the row is judged: the parser reads it back as
// the same infinity, and the writer never writes it for a finite number.
constexpr std::string_view INFINITE_TEXT = "1e999";

// The bytes the compact writer escapes, and how.
constexpr std::array<bool, 256> NEEDS_ESCAPE = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
}();

void write_escape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
    }
}

// True when any of the eight bytes is a quote, a backslash or a control character.
bool word_needs_escape(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    auto has_zero = [](std::uint64_t value) { return (value - ONES) & ~value & HIGH; };
    std::uint64_t below_space = (word - ONES * 0x20) & ~word & HIGH;
    return (below_space | has_zero(word ^ (ONES * '"')) | has_zero(word ^ (ONES * '\\'))) != 0;
}

// The inside of a written string, without its quotes. Runs of plain bytes are copied whole, and looked at
// eight at a time: nearly all of a row's text is plain.
void write_escaped(std::string& out, std::string_view text) {
    std::size_t plain_from = 0;
    std::size_t at = 0;
    for (std::uint64_t word; at + 8 <= text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if (word_needs_escape(word)) break;
    }
    for (; at < text.size(); ++at) {
        auto c = static_cast<unsigned char>(text[at]);
        if (!NEEDS_ESCAPE[c]) continue;
        out.append(text.data() + plain_from, at - plain_from);
        write_escape(out, c);
        plain_from = at + 1;
    }
    out.append(text.data() + plain_from, text.size() - plain_from);
}

template <typename Integer>
void write_integer(std::string& out, Integer number) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

// A quick sum of a written name (quotes included, so never empty): its length and its first and last
// eight bytes. Equal names give equal sums; unequal sums prove unequal names, which is all it is used for.
std::uint64_t name_hash(std::string_view text) {
    std::uint64_t head = 0, tail = 0;
    if (text.size() >= 8) {
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + text.size() - 8, 8);
    } else {
        std::memcpy(&head, text.data(), text.size());
    }
    return (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ text.size();
}

// One member of an object being written: its name with the quotes, and its value.
struct WrittenMember {
    std::uint64_t hash = 0;
    std::size_t name_begin = 0, name_end = 0;
    std::size_t value_begin = 0, value_end = 0;
};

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

std::string& block_for_next_row(std::vector<std::string>& blocks) {
    if (blocks.empty() || blocks.back().size() > BLOCK_SIZE - ROOM_FOR_A_ROW) blocks.emplace_back().reserve(BLOCK_SIZE);
    return blocks.back();
}

// The members of a row the views look at, as the row's last occurrence of each gives them.
enum class RowKey { BidNo, BidOrd, OpenDt, Other };

RowKey row_key_of(std::string_view written_name) {
    if (written_name == "\"bid_no\"") return RowKey::BidNo;
    if (written_name == "\"bid_ord\"") return RowKey::BidOrd;
    if (written_name == "\"open_dt\"") return RowKey::OpenDt;
    return RowKey::Other;
}

// An absent key reads as an empty text.
struct KeyValue {
    bool is_text = false;
    bool empty = false;
    std::string text;  // the decoded text, or for any other value its written form
};

// Writes one row, event by event, into a block of its list. Objects and arrays open inside the row are
// frames; each object's members are noted so that a repeated name can be resolved when it closes.
class RowWriter {
public:
    void start(WrittenRows& rows) {
        rows_ = &rows;
        out_ = &block_for_next_row(rows.blocks);
        begin_ = out_->size();
        frames_.clear();
        members_.clear();
        for (auto& key : keys_) key = KeyValue{};
        infinite_ = false;
        open_object();
    }

    void open_object() {
        begin_value();
        frames_.push_back({true, out_->size(), members_.size(), 0});
        out_->push_back('{');
    }
    void open_array() {
        begin_value();
        frames_.push_back({false, out_->size(), members_.size(), 0});
        out_->push_back('[');
    }
    // True when the row itself closed.
    bool close_object(std::size_t count) {
        Frame frame = frames_.back();
        bool row_ends = frames_.size() == 1;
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
    void close_array(std::size_t count) {
        out_->push_back(']');
        frames_.pop_back();
        end_value(count == 0);
    }

    void name_part(std::string_view part) {
        if (!name_open_) {
            Frame& frame = frames_.back();
            if (members_.size() > frame.first_member) *out_ += ", ";
            name_begin_ = out_->size();
            out_->push_back('"');
            name_open_ = true;
        }
        write_escaped(*out_, part);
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
        if (frames_.size() == 1) {
            row_key_ = row_key_of(written);
            if (row_key_ != RowKey::Other) keys_[static_cast<int>(row_key_)].text.clear();
        }
    }

    void text_part(std::string_view part) {
        if (!text_open_) {
            begin_value();
            out_->push_back('"');
            text_open_ = true;
        }
        write_escaped(*out_, part);
        if (frames_.size() == 1 && row_key_ != RowKey::Other) keys_[static_cast<int>(row_key_)].text.append(part);
    }
    void text(std::string_view last_part, std::size_t size) {
        text_part(last_part);
        out_->push_back('"');
        text_open_ = false;
        end_value(size == 0, true);
    }
    void integer(std::int64_t number) {
        begin_value();
        write_integer(*out_, number);
        end_value(number == 0);
    }
    void unsigned_integer(std::uint64_t number) {
        begin_value();
        write_integer(*out_, number);
        end_value(number == 0);
    }
    void real(double number) {
        begin_value();
        if (std::isfinite(number)) {
            *out_ += json::number_text(number);
        } else {
            if (number < 0) out_->push_back('-');
            *out_ += INFINITE_TEXT;
            infinite_ = true;
        }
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

    // Files the finished row (its text left open before the closing "}") with its keys. Returns the text
    // of a number JSON cannot write, when the row holds one, as writing the row would report it.
    std::optional<std::string> finish() {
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
        const KeyValue& number = keys_[static_cast<int>(RowKey::BidNo)];
        const KeyValue& order = keys_[static_cast<int>(RowKey::BidOrd)];
        if (number.is_text && order.is_text) {
            row.has_mark_key = true;
            row.number_at = keep_key(number.text);
            row.number_size = number.text.size();
            row.order_at = keep_key(order.text);
            row.order_size = order.text.size();
        }
        // The sort key is open_dt "as text": a text as itself, an empty value as "", anything else written.
        const KeyValue& open = keys_[static_cast<int>(RowKey::OpenDt)];
        std::string_view open_time = open.is_text || !open.empty ? std::string_view(open.text) : std::string_view();
        row.open_at = keep_key(open_time);
        row.open_size = open_time.size();
        rows_->rows.push_back(row);
        if (!infinite_) return std::nullopt;
        return unwritable_number(text.substr(row.begin, row.end - row.begin) + "}");
    }

private:
    struct Frame {
        bool is_object;
        std::size_t begin;
        std::size_t first_member;
        std::size_t elements;
    };

    // Rows mostly repeat the names of the row before, in the same order: names whose sums match those of
    // a row without repeats are all different as well, which is one comparison a name.
    bool repeats_a_name(const Frame& frame, bool is_row) {
        const WrittenMember* members = members_.data() + frame.first_member;
        std::size_t count = members_.size() - frame.first_member;
        if (!is_row) return has_repeated_name(members, count);
        bool as_before =
            count == names_without_repeats_.size() &&
            std::equal(names_without_repeats_.begin(), names_without_repeats_.end(), members,
                       [](std::uint64_t hash, const WrittenMember& member) { return hash == member.hash; });
        if (as_before) return false;
        if (has_repeated_name(members, count)) return true;
        names_without_repeats_.clear();
        for (std::size_t i = 0; i < count; ++i) names_without_repeats_.push_back(members[i].hash);
        return false;
    }

    void begin_value() {
        if (frames_.empty()) return;
        Frame& frame = frames_.back();
        if (!frame.is_object && frame.elements++ > 0) *out_ += ", ";
    }
    void end_value(bool empty, bool is_text = false) {
        Frame& frame = frames_.back();
        if (!frame.is_object) return;
        members_.back().value_end = out_->size();
        if (frames_.size() != 1 || row_key_ == RowKey::Other) return;
        // Only the last occurrence of a name counts, so each one overwrites what an earlier one left.
        KeyValue& key = keys_[static_cast<int>(row_key_)];
        key.is_text = is_text;
        key.empty = empty;
        if (!is_text) key.text.assign(*out_, members_.back().value_begin, out_->size() - members_.back().value_begin);
    }
    std::size_t keep_key(std::string_view text) {
        std::size_t at = rows_->keys.size();
        rows_->keys.append(text);
        return at;
    }
    // The writer's own complaint about the row's first number it cannot write, in the row's final order.
    static std::optional<std::string> unwritable_number(const std::string& row_text) {
        try {
            json::compact(json::parse(row_text));
        } catch (const JSONError& error) {
            return error.what();
        }
        return std::nullopt;
    }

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

// Builds one value from events, as the document parser does.
class ValueBuilder {
public:
    void start() {
        stack_.reset();
        depth_ = 0;
    }
    // Each returns true when the value is complete.
    bool open() {
        ++depth_;
        return false;
    }
    bool close_object(std::size_t count) {
        stack_.push_object(count);
        return --depth_ == 0;
    }
    bool close_array(std::size_t count) {
        stack_.push_array(count);
        return --depth_ == 0;
    }
    void part(std::string_view part) { stack_.push_chars(part); }
    void name(std::string_view last_part) { stack_.push_key(last_part); }
    bool text(std::string_view last_part) {
        stack_.push_string(last_part);
        return depth_ == 0;
    }
    bool integer(std::int64_t number) {
        stack_.push_int64(number);
        return depth_ == 0;
    }
    bool unsigned_integer(std::uint64_t number) {
        stack_.push_uint64(number);
        return depth_ == 0;
    }
    bool real(double number) {
        stack_.push_double(number);
        return depth_ == 0;
    }
    bool boolean(bool value) {
        stack_.push_bool(value);
        return depth_ == 0;
    }
    bool null() {
        stack_.push_null();
        return depth_ == 0;
    }
    bj::value take() { return stack_.release(); }

private:
    bj::value_stack stack_;
    int depth_ = 0;
};

enum class ListName { Upcoming, Results };

std::optional<ListName> list_name_of(std::string_view member) {
    if (member == "upcoming") return ListName::Upcoming;
    if (member == "results") return ListName::Results;
    return std::nullopt;
}

// A list member being read: written rows while every element is an object, else a value as sent.
struct ListInProgress {
    ListName name = ListName::Upcoming;
    WrittenRows rows;
    std::optional<std::string> unwritable;  // the first row's complaint about a number JSON cannot write
    bool as_value = false;
    bj::array values;
};

// The text of a written row, read back as the value it was written from.
bj::value row_value(const WrittenRows& rows, const WrittenRow& row) {
    std::string text(std::string_view(rows.blocks[row.block]).substr(row.begin, row.end - row.begin));
    text += '}';
    return json::parse(text);
}

}  // namespace

// The parser's handler. Where an event goes depends on where the parser is: the answer's own members,
// the elements of a row list, inside a row, or inside a value being built.
struct DashboardReader::State {
    struct Handler {
        static constexpr std::size_t max_object_size = bj::object::max_size();
        static constexpr std::size_t max_array_size = bj::array::max_size();
        static constexpr std::size_t max_key_size = bj::string::max_size();
        static constexpr std::size_t max_string_size = bj::string::max_size();

        explicit Handler(State& state) : state(state) {}
        State& state;

        bool on_document_begin(error_code&) { return true; }
        bool on_document_end(error_code&) { return true; }
        bool on_object_begin(error_code&) {
            state.open_object();
            return true;
        }
        bool on_object_end(std::size_t count, error_code&) {
            state.close_object(count);
            return true;
        }
        bool on_array_begin(error_code&) {
            state.open_array();
            return true;
        }
        bool on_array_end(std::size_t count, error_code&) {
            state.close_array(count);
            return true;
        }
        bool on_key_part(bj::string_view part, std::size_t, error_code&) {
            state.name_part(part);
            return true;
        }
        bool on_key(bj::string_view part, std::size_t, error_code&) {
            state.name(part);
            return true;
        }
        bool on_string_part(bj::string_view part, std::size_t, error_code&) {
            state.text_part(part);
            return true;
        }
        bool on_string(bj::string_view part, std::size_t size, error_code&) {
            state.text(part, size);
            return true;
        }
        bool on_number_part(bj::string_view, error_code&) { return true; }
        bool on_int64(std::int64_t number, bj::string_view, error_code&) {
            state.scalar([&](auto& to) { return to.integer(number); });
            return true;
        }
        bool on_uint64(std::uint64_t number, bj::string_view, error_code&) {
            state.scalar([&](auto& to) { return to.unsigned_integer(number); });
            return true;
        }
        bool on_double(double number, bj::string_view, error_code&) {
            state.scalar([&](auto& to) { return to.real(number); });
            return true;
        }
        bool on_bool(bool value, error_code&) {
            state.scalar([&](auto& to) { return to.boolean(value); });
            return true;
        }
        bool on_null(error_code&) {
            state.scalar([&](auto& to) { return to.null(); });
            return true;
        }
        bool on_comment_part(bj::string_view, error_code&) { return true; }
        bool on_comment(bj::string_view, error_code&) { return true; }
    };

    // Where a value being built goes when it is complete.
    enum class Into { Answer, Member, ListElement };

    State() : parser(json::service_parse_options(), *this) {}

    bj::basic_parser<Handler> parser;
    error_code error;
    bool failed = false;

    // Open containers: 1 is the answer's object, 2 a row list, 3 a row.
    int depth = 0;
    std::string member_name;
    bool member_name_in_parts = false;
    std::optional<ListInProgress> list;
    RowWriter row;
    bool building = false;
    Into building_into = Into::Member;
    ValueBuilder builder;

    // The result.
    std::shared_ptr<DashboardDocument> document = std::make_shared<DashboardDocument>();
    std::optional<bj::value> not_an_object;
    std::array<std::optional<std::string>, 2> unwritable;

    bool in_row() const { return depth >= 3 && list && !list->as_value; }

    // A value starts where the parser is: the answer itself, a member of it, or an element of a row list.
    void start_building(Into into) {
        building = true;
        building_into = into;
        builder.start();
    }
    void start_value() {
        if (depth == 0) return start_building(Into::Answer);
        if (depth == 1) return start_building(Into::Member);
        if (!list->as_value) keep_list_as_value();
        start_building(Into::ListElement);
    }
    void built() {
        building = false;
        bj::value value = builder.take();
        switch (building_into) {
            case Into::Answer:
                not_an_object = std::move(value);
                return;
            case Into::Member:
                set_member(std::move(value));
                return;
            case Into::ListElement:
                list->values.push_back(std::move(value));
                return;
        }
    }

    // A name given again keeps its first place and takes the new value, as in a parsed document.
    void set_member(bj::value value) {
        document->members.insert_or_assign(member_name, std::move(value));
        if (auto name = list_name_of(member_name)) set_rows(*name, std::nullopt, std::nullopt);
    }
    void set_rows(ListName name, std::optional<WrittenRows> rows, std::optional<std::string> complaint) {
        auto index = static_cast<std::size_t>(name);
        (name == ListName::Upcoming ? document->upcoming : document->results) = std::move(rows);
        unwritable[index] = std::move(complaint);
    }

    // An element that is not an object: the list is kept as sent, its rows so far read back into values.
    void keep_list_as_value() {
        list->as_value = true;
        list->values.reserve(list->rows.rows.size() + 1);
        for (const auto& written : list->rows.rows) list->values.push_back(row_value(list->rows, written));
        list->rows = WrittenRows();
        list->unwritable.reset();
    }
    void finish_list() {
        ListInProgress done = std::move(*list);
        list.reset();
        // No member name came since the list's own, so it is still the one to set.
        if (done.as_value) return set_member(bj::value(std::move(done.values)));
        if (!done.rows.blocks.empty()) done.rows.blocks.back().shrink_to_fit();
        done.rows.keys.shrink_to_fit();
        // The member keeps its place in the order; its rows are answered from the written rows.
        document->members.insert_or_assign(member_name, nullptr);
        set_rows(done.name, std::move(done.rows), std::move(done.unwritable));
    }

    void open_object() {
        if (building) return void(builder.open());
        if (depth == 0) {
            depth = 1;
            return;
        }
        if (depth == 2 && !list->as_value) {
            ++depth;
            return row.start(list->rows);
        }
        if (in_row()) {
            ++depth;
            return row.open_object();
        }
        start_value();
        builder.open();
    }
    void open_array() {
        if (building) return void(builder.open());
        if (depth == 1) {
            if (auto name = list_name_of(member_name)) {
                list.emplace();
                list->name = *name;
                list->rows.keys.reserve(64 * 1024);
                depth = 2;
                return;
            }
        }
        if (in_row()) {
            ++depth;
            return row.open_array();
        }
        start_value();
        builder.open();
    }
    void close_object(std::size_t count) {
        if (building) {
            if (builder.close_object(count)) built();
            return;
        }
        if (depth == 1) {
            depth = 0;
            return;
        }
        --depth;
        if (!row.close_object(count)) return;
        auto complaint = row.finish();
        if (complaint && !list->unwritable) list->unwritable = std::move(complaint);
    }
    void close_array(std::size_t count) {
        if (building) {
            if (builder.close_array(count)) built();
            return;
        }
        --depth;
        if (depth == 1) return finish_list();
        row.close_array(count);
    }

    void name_part(std::string_view part) {
        if (building) return builder.part(part);
        if (depth != 1) return row.name_part(part);
        if (!member_name_in_parts) member_name.clear();
        member_name_in_parts = true;
        member_name.append(part);
    }
    void name(std::string_view last_part) {
        if (building) return builder.name(last_part);
        if (depth != 1) return row.name(last_part);
        // The parts before the last one, if any, are collected already.
        if (!member_name_in_parts) member_name.clear();
        member_name_in_parts = false;
        member_name.append(last_part);
    }

    void text_part(std::string_view part) {
        if (building) return builder.part(part);
        if (in_row()) return row.text_part(part);
        start_value();
        builder.part(part);
    }
    void text(std::string_view last_part, std::size_t size) {
        if (!building && in_row()) return row.text(last_part, size);
        if (!building) start_value();
        if (builder.text(last_part)) built();
    }
    template <typename Write>
    void scalar(Write write) {
        if (!building && in_row()) return void(write(row));
        if (!building) start_value();
        if (write(builder)) built();
    }
};

DashboardReader::DashboardReader() : state_(std::make_unique<State>()) {}
DashboardReader::~DashboardReader() = default;

bool DashboardReader::write(std::string_view piece) {
    if (state_->failed) return false;
    std::size_t used = state_->parser.write_some(true, piece.data(), piece.size(), state_->error);
    // Text after the value is as wrong as text that is not JSON.
    if (!state_->error && used < piece.size()) state_->error = bj::error::extra_data;
    state_->failed = static_cast<bool>(state_->error);
    return !state_->failed;
}

bool DashboardReader::finish() {
    if (state_->failed) return false;
    state_->parser.write_some(false, nullptr, 0, state_->error);
    state_->failed = static_cast<bool>(state_->error);
    return !state_->failed;
}

std::string DashboardReader::fault() const {
    return state_->error.message();
}

std::shared_ptr<const DashboardDocument> DashboardReader::document() {
    // Thrown as taking a parsed answer apart throws it: first the answer's kind, then the rows of
    // `upcoming`, then those of `results`.
    if (state_->not_an_object) state_->not_an_object->as_object();
    for (const auto& complaint : state_->unwritable)
        if (complaint) throw JSONError(*complaint);
    return state_->document;
}

std::shared_ptr<const DashboardDocument> read_dashboard(std::string_view text) {
    DashboardReader reader;
    if (!reader.write(text) || !reader.finish()) throw JSONError(reader.fault());
    return reader.document();
}

}  // namespace tavrino::service
