// Request-body decoding on arbitrary bytes: a body is refused or becomes a JSON value, and a value the
// writer can write reads back as the same value.
#include <boost/json.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "server/request_body.hpp"

namespace bj = boost::json;

namespace {

// Boost.JSON 1.81 reads some numbers of many digits one or two units in the last place away from the
// nearest double, so a double may come back as a close neighbour; everything else must be equal.
bool near_double(double left, double right) {
    for (int step = 0; step < 3; ++step, left = std::nextafter(left, right))
        if (left == right) return true;
    return false;
}

bool same(const bj::value& left, const bj::value& right) {
    if (left.is_double() && right.is_double()) return near_double(left.get_double(), right.get_double());
    if (left.kind() != right.kind()) return false;
    if (left.is_array()) {
        const auto& a = left.get_array();
        const auto& b = right.get_array();
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    if (left.is_object()) {
        const auto& a = left.get_object();
        const auto& b = right.get_object();
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x->key() != y->key() || !same(x->value(), y->value())) return false;
        return true;
    }
    return left == right;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = tavrino::server::parse_request_body(bytes);
    if (!value) return 0;
    std::string text;
    try {
        text = tavrino::json::compact(*value);
    } catch (const tavrino::JSONError&) {
        // Values the JSON text cannot hold (an overflowing number) are refused by the writer.
        return 0;
    }
    auto again = tavrino::server::parse_request_body(text);
    if (!again || !same(*again, *value)) std::abort();
    return 0;
}
