#pragma once
// Sends each of the parser's events, while the dashboard answer is read, where it belongs: the elements
// of `upcoming` and `results` to the row writer while every one of them is an object, everything else
// (the answer's other members, a list that holds anything but objects, an answer that is not an object)
// to a value built as the document parser would build it. Collects the answer as the cache keeps it.
#include <array>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/screen_cache.hpp"
#include "service/dashboard_row_writer.hpp"
#include "service/dashboard_value_builder.hpp"

namespace tavrino::service {

enum class ListName { Upcoming, Results };

// A list member being read: written rows while every element is an object, else a value as sent.
struct ListInProgress {
    ListName name = ListName::Upcoming;
    WrittenRows rows;
    std::optional<std::string> unwritable;  // the first row's complaint about a number JSON cannot write
    bool as_value = false;
    boost::json::array values;
};

class EventRouter {
public:
    // The parser's events, in its order.
    void open_object();
    void close_object(std::size_t count);
    void open_array();
    void close_array(std::size_t count);
    void name_part(std::string_view part);
    void name(std::string_view last_part);
    void text_part(std::string_view part);
    void text(std::string_view last_part, std::size_t size);
    void integer(std::int64_t number);
    void unsigned_integer(std::uint64_t number);
    void real(double number);
    void boolean(bool value);
    void null();

    // The answer as the cache keeps it, once the parser has read all of it. Throws what it cannot be kept
    // as, as taking a parsed answer apart throws it: first the answer's kind (std::invalid_argument), then
    // a number JSON cannot write in the rows of `upcoming`, then in those of `results` (JSONError).
    std::shared_ptr<const DashboardDocument> answer() const;

private:
    // The containers the router reads itself, by how deep the parser is in them. Containers inside a row
    // are the row writer's frames, and a value being built counts its own.
    enum class Depth { Outside, Answer, RowList, Row };
    // Where a value being built goes when it is complete.
    enum class Into { Answer, Member, ListElement };
    static std::optional<ListName> list_name_of(std::string_view member);

    void start_building(Into into);
    void start_value();
    void built();
    template <typename Write>
    void scalar(Write write);

    void set_member(boost::json::value value);
    void set_rows(ListName name, std::optional<WrittenRows> rows, std::optional<std::string> complaint);
    void start_list(ListName name);
    void keep_list_as_value();
    void finish_list();
    void finish_row();

    Depth depth_ = Depth::Outside;
    std::string member_name_;
    bool member_name_in_parts_ = false;
    std::optional<ListInProgress> list_;
    RowWriter row_;
    bool building_ = false;
    Into building_into_ = Into::Member;
    ValueBuilder builder_;

    std::shared_ptr<DashboardDocument> document_ = std::make_shared<DashboardDocument>();
    std::optional<boost::json::value> not_an_object_;
    std::array<std::optional<std::string>, 2> unwritable_;
};

}  // namespace tavrino::service
