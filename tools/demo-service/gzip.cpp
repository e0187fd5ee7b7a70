/*
 * Compresses text into one gzip member in a single pass. The output string is sized up front with
 * deflateBound, deflate runs once with Z_FINISH, and the string is then cut down to the bytes
 * written.
 */
#include "gzip.hpp"

#include <zlib.h>

#include <stdexcept>

namespace demo {

std::string gzip_compress(std::string_view text)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string packed(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    // deflateBound leaves room for everything, so one call with Z_FINISH completes the member.
    int result = deflate(&stream, Z_FINISH);
    // total_out counts the bytes deflate actually wrote, so this drops the unused tail of the
    // bound-sized buffer.
    packed.resize(stream.total_out);
    // The stream is released before the result check, so a deflate that did not finish still frees
    // zlib's state before the throw.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return packed;
}

} // namespace demo
