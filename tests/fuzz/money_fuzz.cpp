// The money and number readers on arbitrary text: they answer or refuse, never crash, never overflow,
// and a form field fails only with the user's message.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "errors/errors.hpp"
#include "records/money.hpp"
#include "records/numbers.hpp"

namespace bj = boost::json;
namespace records = tavrino::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    records::read_number(text);
    records::parse_won(text);
    if (auto whole = records::read_whole_number(text)) {
        // Larger magnitudes read as 10^15.
        if (*whole > 1'000'000'000'000'000 || *whole < -1'000'000'000'000'000) std::abort();
    }
    bj::value field = bj::string(text);
    try {
        records::_num(field, "금액", 0.0, 1e15, records::ReadAs::Money, records::Required::No);
    } catch (const tavrino::InputError&) {
    }
    try {
        records::_num(field, "투찰률", 80.0, 100.0);
    } catch (const tavrino::InputError&) {
    }
    return 0;
}
