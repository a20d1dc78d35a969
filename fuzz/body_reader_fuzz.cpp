// libFuzzer target: the body framing reader over any bytes, chunked, by declared length and read
// to the close, fed whole and in pieces whose sizes the first byte picks. Every framing must answer
// the same way however the bytes are split, never take more than it is given, and hand on no more
// payload than it took. After a last chunk, the input repeated past the trailer's cap must end or
// fail the body within TrailerMax bytes of trailer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/body_reader.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct Outcome {
    arv::BodyStatus Status = arv::BodyStatus::More;
    std::string Payload;
    std::size_t Taken = 0;
    int TrailerBytes = 0;
};

Outcome run(arv::BodyFraming framing, std::uint64_t length, const char* data, std::size_t size,
            std::size_t piece) {
    arv::BodyReader reader;
    arv::beginBodyReader(reader, framing, length);
    Outcome out;
    for (std::size_t at = 0; at < size;) {
        const std::size_t count = std::min(piece, size - at);
        std::size_t taken = 0;
        const std::size_t before = out.Payload.size();
        out.Status = arv::feedBodyReader(reader, data + at, count, taken, out.Payload);
        require(taken <= count);
        require(out.Payload.size() - before <= taken);
        out.Taken += taken;
        if (out.Status != arv::BodyStatus::More) break;
        require(taken == count);
        at += count;
    }
    if (out.Status == arv::BodyStatus::More) out.Status = arv::closeBodyReader(reader);
    require(reader.Payload == out.Payload.size());
    require(reader.TrailerBytes <= arv::TrailerMax + 1);
    out.TrailerBytes = reader.TrailerBytes;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 17;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    const std::uint64_t declared = data[0];
    for (arv::BodyFraming framing :
         {arv::BodyFraming::Chunked, arv::BodyFraming::Length, arv::BodyFraming::ToClose}) {
        const Outcome whole = run(framing, declared, text, length, length == 0 ? 1 : length);
        const Outcome split = run(framing, declared, text, length, piece);
        require(whole.Status == split.Status);
        if (whole.Status == arv::BodyStatus::Done) {
            require(whole.Payload == split.Payload);
            require(whole.Taken == split.Taken);
        }
    }
    if (length > 0) {
        std::string endless = "0\r\n";
        while (endless.size() < static_cast<std::size_t>(arv::TrailerMax) + 4096)
            endless.append(text, length);
        const Outcome trailer =
            run(arv::BodyFraming::Chunked, 0, endless.data(), endless.size(), piece * 977);
        if (trailer.Status == arv::BodyStatus::Done)
            require(trailer.Taken <= 3 + static_cast<std::size_t>(arv::TrailerMax));
    }
    return 0;
}
