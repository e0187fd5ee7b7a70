#pragma once
// Builds one value from the parser's events, as the document parser does: the dashboard answer's members
// other than its row lists, a row list that holds anything but objects, an answer that is not an object.
#include <boost/json/value.hpp>
#include <boost/json/value_stack.hpp>
#include <cstdint>
#include <string_view>

namespace tavrino::service {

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
    boost::json::value take() { return stack_.release(); }

private:
    boost::json::value_stack stack_;
    // Containers open in the value; the value's own count as well.
    int depth_ = 0;
};

}  // namespace tavrino::service
