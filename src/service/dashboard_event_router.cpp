#include "service/dashboard_event_router.hpp"

#include "errors/errors.hpp"
#include "json/json.hpp"

namespace tavrino::service {

namespace bj = boost::json;

namespace {

// The text of a written row, read back as the value it was written from.
bj::value row_value(const WrittenRows& rows, const WrittenRow& row) {
    std::string text(std::string_view(rows.blocks[row.block]).substr(row.begin, row.end - row.begin));
    text += '}';
    return json::parse(text);
}

}  // namespace

void EventRouter::open_object() {
    if (building_) return void(builder_.open());
    switch (depth_) {
        case Depth::Outside:
            depth_ = Depth::Answer;
            return;
        case Depth::RowList:
            if (list_->as_value) break;
            depth_ = Depth::Row;
            return row_.start(list_->rows);
        case Depth::Row:
            return row_.open_object();
        case Depth::Answer:
            break;
    }
    start_value();
    builder_.open();
}

void EventRouter::close_object(std::size_t count) {
    if (building_) {
        if (builder_.close_object(count)) built();
        return;
    }
    if (depth_ == Depth::Answer) {
        depth_ = Depth::Outside;
        return;
    }
    if (row_.close_object(count)) finish_row();
}

void EventRouter::open_array() {
    if (building_) return void(builder_.open());
    if (depth_ == Depth::Answer) {
        if (auto name = list_name_of(member_name_)) return start_list(*name);
    }
    if (depth_ == Depth::Row) return row_.open_array();
    start_value();
    builder_.open();
}

void EventRouter::close_array(std::size_t count) {
    if (building_) {
        if (builder_.close_array(count)) built();
        return;
    }
    if (depth_ == Depth::RowList) return finish_list();
    row_.close_array(count);
}

void EventRouter::name_part(std::string_view part) {
    if (building_) return builder_.part(part);
    if (depth_ == Depth::Row) return row_.name_part(part);
    if (!member_name_in_parts_) member_name_.clear();
    member_name_in_parts_ = true;
    member_name_.append(part);
}

void EventRouter::name(std::string_view last_part) {
    if (building_) return builder_.name(last_part);
    if (depth_ == Depth::Row) return row_.name(last_part);
    // The parts before the last one, if any, are collected already.
    if (!member_name_in_parts_) member_name_.clear();
    member_name_in_parts_ = false;
    member_name_.append(last_part);
}

void EventRouter::text_part(std::string_view part) {
    if (building_) return builder_.part(part);
    if (depth_ == Depth::Row) return row_.text_part(part);
    start_value();
    builder_.part(part);
}

void EventRouter::text(std::string_view last_part, std::size_t size) {
    if (!building_ && depth_ == Depth::Row) return row_.text(last_part, size);
    if (!building_) start_value();
    if (builder_.text(last_part)) built();
}

template <typename Write>
void EventRouter::scalar(Write write) {
    if (!building_ && depth_ == Depth::Row) return void(write(row_));
    if (!building_) start_value();
    if (write(builder_)) built();
}

void EventRouter::integer(std::int64_t number) {
    scalar([&](auto& to) { return to.integer(number); });
}

void EventRouter::unsigned_integer(std::uint64_t number) {
    scalar([&](auto& to) { return to.unsigned_integer(number); });
}

void EventRouter::real(double number) {
    scalar([&](auto& to) { return to.real(number); });
}

void EventRouter::boolean(bool value) {
    scalar([&](auto& to) { return to.boolean(value); });
}

void EventRouter::null() {
    scalar([&](auto& to) { return to.null(); });
}

std::shared_ptr<const DashboardDocument> EventRouter::answer() const {
    if (not_an_object_) not_an_object_->as_object();
    for (const auto& complaint : unwritable_)
        if (complaint) throw JSONError(*complaint);
    return document_;
}

std::optional<ListName> EventRouter::list_name_of(std::string_view member) {
    if (member == "upcoming") return ListName::Upcoming;
    if (member == "results") return ListName::Results;
    return std::nullopt;
}

// A value starts where the parser is: the answer itself, a member of it, or an element of a row list.
void EventRouter::start_value() {
    if (depth_ == Depth::Outside) return start_building(Into::Answer);
    if (depth_ == Depth::Answer) return start_building(Into::Member);
    if (!list_->as_value) keep_list_as_value();
    start_building(Into::ListElement);
}

void EventRouter::start_building(Into into) {
    building_ = true;
    building_into_ = into;
    builder_.start();
}

void EventRouter::built() {
    building_ = false;
    bj::value value = builder_.take();
    switch (building_into_) {
        case Into::Answer:
            not_an_object_ = std::move(value);
            return;
        case Into::Member:
            set_member(std::move(value));
            return;
        case Into::ListElement:
            list_->values.push_back(std::move(value));
            return;
    }
}

// A name given again keeps its first place and takes the new value, as in a parsed document.
void EventRouter::set_member(bj::value value) {
    document_->members.insert_or_assign(member_name_, std::move(value));
    if (auto name = list_name_of(member_name_)) set_rows(*name, std::nullopt, std::nullopt);
}

void EventRouter::set_rows(ListName name, std::optional<WrittenRows> rows, std::optional<std::string> complaint) {
    (name == ListName::Upcoming ? document_->upcoming : document_->results) = std::move(rows);
    unwritable_[static_cast<std::size_t>(name)] = std::move(complaint);
}

void EventRouter::start_list(ListName name) {
    list_.emplace();
    list_->name = name;
    list_->rows.keys.reserve(64 * 1024);
    depth_ = Depth::RowList;
}

// An element that is not an object: the list is kept as sent, its rows so far read back into values.
void EventRouter::keep_list_as_value() {
    list_->as_value = true;
    list_->values.reserve(list_->rows.rows.size() + 1);
    for (const auto& written : list_->rows.rows) list_->values.push_back(row_value(list_->rows, written));
    list_->rows = WrittenRows();
    list_->unwritable.reset();
}

void EventRouter::finish_list() {
    depth_ = Depth::Answer;
    ListInProgress done = std::move(*list_);
    list_.reset();
    // No member name came since the list's own, so it is still the one to set.
    if (done.as_value) return set_member(bj::value(std::move(done.values)));
    if (!done.rows.blocks.empty()) done.rows.blocks.back().shrink_to_fit();
    done.rows.keys.shrink_to_fit();
    // The member keeps its place in the order; its rows are answered from the written rows.
    document_->members.insert_or_assign(member_name_, nullptr);
    set_rows(done.name, std::move(done.rows), std::move(done.unwritable));
}

// Only a row's first complaint is kept: writing the list would stop there.
void EventRouter::finish_row() {
    depth_ = Depth::RowList;
    auto complaint = row_.finish();
    if (complaint && !list_->unwritable) list_->unwritable = std::move(complaint);
}

}  // namespace tavrino::service
