// A request's header block and target on arbitrary bytes: the end of the block is found the same way
// whatever part was searched before, the parser refuses or yields a well-formed head, and the query map
// holds only UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text.hpp"
#include "server/http_wire.hpp"
#include "server/query.hpp"

namespace server = tavrino::server;
namespace wire = tavrino::server::wire;

namespace {

void check_target(std::string_view target) {
    std::string path = server::request_path(target);
    if (path.size() > target.size() || target.substr(0, path.size()) != path) std::abort();
    for (const auto& [name, value] : server::query_map(target))
        if (!tavrino::text::valid_utf8(name) || !tavrino::text::valid_utf8(value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto end = wire::header_block_end(bytes);
    // As the server reads: a prefix without the end, then the whole.
    std::size_t searched = size == 0 ? 0 : data[0] % (size + 1);
    if (!wire::header_block_end(bytes.substr(0, searched)) && wire::header_block_end(bytes, searched) != end)
        std::abort();
    if (auto head = wire::parse_request_head(end ? bytes.substr(0, *end) : bytes)) {
        if (head->method.empty() || head->target.empty() || !head->version.starts_with("HTTP/1.")) std::abort();
        if (head->target.find_first_of(" \r\n") != std::string::npos) std::abort();
        for (const auto& [name, value] : head->fields)
            if (name.empty() || value.find_first_of("\r\n") != std::string::npos) std::abort();
        head->field("Host");
        head->count("Origin");
        check_target(head->target);
    }
    check_target(bytes);
    return 0;
}
