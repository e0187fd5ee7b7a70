#pragma once

#include <string>
#include <string_view>

namespace demo {

// The text as a gzip member (zlib deflate with window bits 16 + MAX_WBITS).
// Throws std::runtime_error if zlib refuses, which only happens without memory.
std::string gzip_compress(std::string_view text);

} // namespace demo
