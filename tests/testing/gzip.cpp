/*
 * Compresses a text into one gzip member and takes a run of joined members apart again, with a
 * fresh zlib stream for each, so joined results of gzipped come back from gzipMembers one by one.
 */
#include "testing/gzip.h"

#include <zlib.h>

namespace arv::testing {

std::string gzipped(std::string_view text) {
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflate is called once, so the buffer must hold the worst case from the start.
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const bool ended = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(ended ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

std::vector<std::pair<std::size_t, std::string>> gzipMembers(std::string_view bytes) {
    std::vector<std::pair<std::size_t, std::string>> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        z_stream stream{};
        if (inflateInit2(&stream, 15 + 16) != Z_OK) break;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        stream.avail_in = static_cast<uInt>(bytes.size() - at);
        std::string text;
        char buffer[4096];
        int result = Z_OK;
        while (result == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = inflate(&stream, Z_NO_FLUSH);
            text.append(buffer, sizeof buffer - stream.avail_out);
        }
        // avail_in is what inflate left unread, so the difference is this member's length, trailer
        // included.
        const std::size_t used = (bytes.size() - at) - stream.avail_in;
        inflateEnd(&stream);
        // A member cut short ends in Z_BUF_ERROR and is dropped.
        if (result != Z_STREAM_END) break;
        out.emplace_back(at, std::move(text));
        at += used;
    }
    return out;
}

}  // namespace arv::testing
