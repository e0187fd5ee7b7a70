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

struct GzipInflater::State {
    InflateStream inflater;
    // Reused for every piece; the consumer copies what it keeps.
    std::string piece = std::string(64 * 1024, '\0');
    bool started = false;
    // The last member ended and no byte of another one came yet.
    bool at_member_end = false;
};

GzipInflater::GzipInflater() : state_(std::make_unique<State>()) {}
GzipInflater::~GzipInflater() = default;

GzipOutcome GzipInflater::write(std::string_view compressed, const std::function<bool(std::string_view)>& take) {
    if (compressed.empty()) return GzipOutcome::Complete;
    z_stream& stream = state_->inflater.stream;
    std::string& piece = state_->piece;
    // After a member's end, inflate answers Z_STREAM_END again without taking a byte; the reset below
    // then starts the next member.
    state_->started = true;
    state_->at_member_end = false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = static_cast<uInt>(piece.size());
        int result = inflate(&stream, Z_NO_FLUSH);
        std::size_t produced = piece.size() - stream.avail_out;
        if (produced > 0 && !take(std::string_view(piece.data(), produced))) return GzipOutcome::Stopped;
        if (result == Z_STREAM_END) {
            if (stream.avail_in == 0) {
                state_->at_member_end = true;
                return GzipOutcome::Complete;
            }
            if (inflateReset(&stream) != Z_OK) return GzipOutcome::Damaged;
            continue;
        }
        // Z_BUF_ERROR with every byte taken only means that the member goes on in the next bytes.
        bool wants_more = result == Z_BUF_ERROR && stream.avail_in == 0;
        if (result != Z_OK && !wants_more) return GzipOutcome::Damaged;
        if (stream.avail_in == 0 && stream.avail_out > 0) return GzipOutcome::Complete;
    }
}

GzipOutcome GzipInflater::finish() const {
    return !state_->started || state_->at_member_end ? GzipOutcome::Complete : GzipOutcome::Damaged;
}

}  // namespace tavrino::platform
