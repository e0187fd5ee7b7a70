#pragma once
// gzip members (zlib with window bits 16 + MAX_WBITS), both ways. The client only decompresses;
// compressing serves the demo service and the tests' fake service.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrino::platform {

// The bytes as one gzip member. Throws std::runtime_error when zlib refuses (out of memory).
std::string gzip_compress(std::string_view bytes);

enum class GzipOutcome { Complete, Damaged, Stopped };

// Decompresses gzip data as its bytes arrive, handing each decompressed piece on as it comes, so that
// neither the compressed nor the decompressed text needs to exist whole. Members written one after
// another decompress to their concatenation, as gzip files do.
class GzipInflater {
public:
    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // Decompresses the next bytes of the stream. `take` returns false to stop early (Stopped). Damaged
    // when the bytes cannot be gzip data; the pieces already taken were then part of a bad whole.
    // Complete otherwise, even in the middle of a member: more bytes may follow.
    GzipOutcome write(std::string_view compressed, const std::function<bool(std::string_view)>& take);
    // Once no more bytes come: Complete when they ended where a member ends (or none came), Damaged when
    // they stopped inside one (cut short).
    GzipOutcome finish() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavrino::platform
