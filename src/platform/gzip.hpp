#pragma once
// gzip members (zlib with window bits 16 + MAX_WBITS), both ways. The client only decompresses;
// compressing serves the demo service and the tests' fake service.
#include <functional>
#include <string>
#include <string_view>

namespace tavrino::platform {

// The bytes as one gzip member. Throws std::runtime_error when zlib refuses (out of memory).
std::string gzip_compress(std::string_view bytes);

enum class GzipOutcome { Complete, Damaged, Stopped };
// Decompresses piece by piece, handing each piece to `take` as it comes, so that the whole text never
// needs to exist at once. `take` returns false to stop early (Stopped). Damaged when the input is not
// complete gzip data; the pieces already taken were then part of a bad whole. Members written one after
// another decompress to their concatenation, as gzip files do.
GzipOutcome gzip_decompress_pieces(std::string_view compressed, const std::function<bool(std::string_view)>& take);

}  // namespace tavrino::platform
