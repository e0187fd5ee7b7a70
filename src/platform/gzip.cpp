#include "platform/gzip.hpp"

#include <zlib.h>

#include <new>
#include <stdexcept>

namespace tavrino::platform {

namespace {

// 16 + MAX_WBITS: a gzip wrapper, not zlib's own.
constexpr int GZIP_WINDOW = 16 + MAX_WBITS;

struct InflateStream {
    z_stream stream{};
    InflateStream() {
        if (inflateInit2(&stream, GZIP_WINDOW) != Z_OK) throw std::bad_alloc();
    }
    ~InflateStream() { inflateEnd(&stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

struct DeflateStream {
    z_stream stream{};
    DeflateStream() {
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~DeflateStream() { deflateEnd(&stream); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
};

}  // namespace

std::string gzip_compress(std::string_view bytes) {
    DeflateStream deflater;
    z_stream& stream = deflater.stream;
    std::string packed(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    // deflateBound leaves room for everything, so one call with Z_FINISH completes the member.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    packed.resize(stream.total_out);
    return packed;
}

GzipOutcome gzip_decompress_pieces(std::string_view compressed, const std::function<bool(std::string_view)>& take) {
    if (compressed.empty()) return GzipOutcome::Complete;
    InflateStream inflater;
    z_stream& stream = inflater.stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    // This buffer is reused for every piece; the consumer copies what it keeps.
    std::string piece(64 * 1024, '\0');
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = static_cast<uInt>(piece.size());
        int result = inflate(&stream, Z_NO_FLUSH);
        std::size_t produced = piece.size() - stream.avail_out;
        if (produced > 0 && !take(std::string_view(piece.data(), produced))) return GzipOutcome::Stopped;
        if (result == Z_OK) continue;
        if (result != Z_STREAM_END) return GzipOutcome::Damaged;  // damaged, or cut short (no progress possible)
        if (stream.avail_in == 0) return GzipOutcome::Complete;
        if (inflateReset(&stream) != Z_OK) return GzipOutcome::Damaged;
    }
}

}  // namespace tavrino::platform
