// libFuzzer target: the content decoder over any bytes in every coding, with ceilings small enough
// that a bomb is met quickly. The decoded size must never pass the size ceiling, and a decoder
// that failed stays failed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/content_decoder.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const char* text = reinterpret_cast<const char*>(data + 1);
    arv::DecoderLimits limits;
    limits.MaxDecoded = 1u << 20;
    limits.RatioFloor = 64u << 10;
    limits.MaxRatio = 50;
    for (arv::ContentCoding coding :
         {arv::ContentCoding::Identity, arv::ContentCoding::Gzip, arv::ContentCoding::Deflate,
          arv::ContentCoding::Brotli, arv::ContentCoding::Zstd}) {
        arv::ContentDecoder decoder(coding, limits);
        std::string out;
        arv::DecodeStatus status = arv::DecodeStatus::More;
        for (std::size_t at = 0; at + 1 < size && status != arv::DecodeStatus::Failed; at += piece)
            status = decoder.feed(text + at, std::min(piece, size - 1 - at), out);
        if (status != arv::DecodeStatus::Failed) status = decoder.finish(out);
        require(out.size() <= limits.MaxDecoded);
        require(decoder.decodedBytes() >= out.size());
        if (status == arv::DecodeStatus::Failed) {
            std::string more;
            require(decoder.feed("x", 1, more) == arv::DecodeStatus::Failed);
            require(!decoder.failure().empty());
        }
    }
    return 0;
}
