#include "http/content_decoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <array>

#include "support/strings.h"

namespace arv {

namespace {
constexpr std::size_t OutPiece = 16 * 1024;
}  // namespace

// The library state of one coding; Identity has none.
struct ContentDecoder::Engine {
    z_stream Zlib{};
    bool ZlibReady = false;
    std::string Prefix;  // deflate: the first bytes, kept until they tell zlib from raw
    BrotliDecoderState* Brotli = nullptr;
    ZSTD_DStream* Zstd = nullptr;
    std::size_t ZstdLast = 1;  // the last answer of ZSTD_decompressStream: 0 at a frame's end

    ~Engine() {
        if (ZlibReady) inflateEnd(&Zlib);
        if (Brotli) BrotliDecoderDestroyInstance(Brotli);
        if (Zstd) ZSTD_freeDStream(Zstd);
    }
};

ContentCoding contentCodingFor(std::string_view value) {
    const std::string trimmed = trimBlanks(TrimMode::Both, value);
    if (trimmed.empty() || equalNoCase(trimmed, "identity")) return ContentCoding::Identity;
    if (equalNoCase(trimmed, "gzip") || equalNoCase(trimmed, "x-gzip")) return ContentCoding::Gzip;
    if (equalNoCase(trimmed, "deflate")) return ContentCoding::Deflate;
    if (equalNoCase(trimmed, "br")) return ContentCoding::Brotli;
    if (equalNoCase(trimmed, "zstd")) return ContentCoding::Zstd;
    return ContentCoding::Unknown;
}

std::string_view acceptedEncodings() { return "gzip, deflate, br, zstd"; }

ContentDecoder::ContentDecoder(ContentCoding coding, DecoderLimits limits)
    : coding_(coding), limits_(limits), engine_(std::make_unique<Engine>()) {
    switch (coding_) {
        case ContentCoding::Gzip:
            // 16 + window bits: a gzip wrapper.
            engine_->ZlibReady = inflateInit2(&engine_->Zlib, 16 + MAX_WBITS) == Z_OK;
            if (!engine_->ZlibReady) failed_ = true;
            break;
        case ContentCoding::Brotli:
            engine_->Brotli = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
            if (!engine_->Brotli) failed_ = true;
            break;
        case ContentCoding::Zstd:
            engine_->Zstd = ZSTD_createDStream();
            if (!engine_->Zstd || ZSTD_isError(ZSTD_initDStream(engine_->Zstd))) failed_ = true;
            break;
        default:
            break;
    }
    if (failed_) failure_ = "decoder could not start";
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::within(std::size_t more) {
    decoded_ += more;
    if (decoded_ > limits_.MaxDecoded) {
        failure_ = "decoded body beyond the size ceiling";
        return false;
    }
    if (decoded_ > limits_.RatioFloor && decoded_ / std::max<std::uint64_t>(encoded_, 1) > limits_.MaxRatio) {
        failure_ = "decoded body beyond the expansion ceiling";
        return false;
    }
    return true;
}

namespace {

// Runs inflate over the input; false on a broken stream or a ceiling (checked by keep).
// A gzip body may hold several members one after the other (as gunzip reads them): a member's end
// followed by the magic byte of another goes on with that one.
template <typename Keep>
bool inflateAll(z_stream& zs, const char* data, std::size_t size, bool& ended, bool members, Keep keep) {
    std::array<unsigned char, OutPiece> piece{};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(size);
    while (!ended) {
        zs.next_out = piece.data();
        zs.avail_out = static_cast<uInt>(piece.size());
        const int result = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = piece.size() - zs.avail_out;
        if (produced > 0 && !keep(reinterpret_cast<const char*>(piece.data()), produced)) return false;
        if (result == Z_STREAM_END) {
            if (members && zs.avail_in > 0 && *zs.next_in == 0x1f && inflateReset(&zs) == Z_OK) continue;
            ended = true;
            break;
        }
        if (result == Z_BUF_ERROR) break;  // needs more input
        if (result != Z_OK) return false;
        if (zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    return true;
}

}  // namespace

DecodeStatus ContentDecoder::feed(const char* data, std::size_t size, std::string& out) {
    if (failed_) return DecodeStatus::Failed;
    if (ended_ && coding_ == ContentCoding::Gzip && size > 0 && static_cast<unsigned char>(data[0]) == 0x1f &&
        inflateReset(&engine_->Zlib) == Z_OK)
        ended_ = false;  // the next member of a gzip body begins with this feed
    if (ended_) return DecodeStatus::Done;
    // Counted before decoding, so the ratio judges what has arrived.
    encoded_ += size;
    auto keep = [this, &out](const char* bytes, std::size_t count) {
        if (!within(count)) return false;
        out.append(bytes, count);
        return true;
    };
    bool ok = true;
    switch (coding_) {
        case ContentCoding::Identity:
        case ContentCoding::Unknown:
            ok = keep(data, size);
            break;
        case ContentCoding::Gzip:
            ok = inflateAll(engine_->Zlib, data, size, ended_, true, keep);
            break;
        case ContentCoding::Deflate: {
            Engine& engine = *engine_;
            if (!engine.ZlibReady) {
                // "deflate" ought to be zlib-wrapped, but some servers send the raw stream: the
                // first two bytes tell (a zlib header's method is 8 and it is a multiple of 31).
                engine.Prefix.append(data, size);
                if (engine.Prefix.size() < 2) return DecodeStatus::More;
                const auto b0 = static_cast<unsigned char>(engine.Prefix[0]);
                const auto b1 = static_cast<unsigned char>(engine.Prefix[1]);
                const bool wrapped = (b0 & 0x0f) == 8 && (b0 * 256 + b1) % 31 == 0;
                if (inflateInit2(&engine.Zlib, wrapped ? MAX_WBITS : -MAX_WBITS) != Z_OK) {
                    ok = false;
                    break;
                }
                engine.ZlibReady = true;
                const std::string prefix = std::move(engine.Prefix);
                engine.Prefix.clear();
                ok = inflateAll(engine.Zlib, prefix.data(), prefix.size(), ended_, false, keep);
            } else {
                ok = inflateAll(engine.Zlib, data, size, ended_, false, keep);
            }
            break;
        }
        case ContentCoding::Brotli: {
            std::array<std::uint8_t, OutPiece> piece{};
            const auto* next = reinterpret_cast<const std::uint8_t*>(data);
            std::size_t available = size;
            for (;;) {
                std::uint8_t* nextOut = piece.data();
                std::size_t room = piece.size();
                const BrotliDecoderResult result = BrotliDecoderDecompressStream(
                    engine_->Brotli, &available, &next, &room, &nextOut, nullptr);
                const std::size_t produced = piece.size() - room;
                if (produced > 0 && !keep(reinterpret_cast<const char*>(piece.data()), produced)) {
                    ok = false;
                    break;
                }
                if (result == BROTLI_DECODER_RESULT_SUCCESS) {
                    ended_ = true;
                    break;
                }
                if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
                if (result == BROTLI_DECODER_RESULT_ERROR) {
                    ok = false;
                    break;
                }
            }
            break;
        }
        case ContentCoding::Zstd: {
            std::array<char, OutPiece> piece{};
            ZSTD_inBuffer input{data, size, 0};
            for (;;) {
                ZSTD_outBuffer output{piece.data(), piece.size(), 0};
                const std::size_t result = ZSTD_decompressStream(engine_->Zstd, &output, &input);
                if (ZSTD_isError(result)) {
                    ok = false;
                    break;
                }
                engine_->ZstdLast = result;
                if (output.pos > 0 && !keep(piece.data(), output.pos)) {
                    ok = false;
                    break;
                }
                // Done with this input once it is all read and the output did not fill up.
                if (input.pos == input.size && output.pos < output.size) break;
            }
            break;
        }
    }
    if (!ok) {
        failed_ = true;
        if (failure_.empty()) failure_ = "broken compressed body";
        return DecodeStatus::Failed;
    }
    return ended_ ? DecodeStatus::Done : DecodeStatus::More;
}

DecodeStatus ContentDecoder::finish(std::string& /*out*/) {
    if (failed_) return DecodeStatus::Failed;
    // An empty body is empty whatever its coding says (servers label empty answers too).
    if (encoded_ == 0 || ended_) return DecodeStatus::Done;
    switch (coding_) {
        case ContentCoding::Identity:
        case ContentCoding::Unknown:
            return DecodeStatus::Done;
        case ContentCoding::Zstd:
            // A body that stops inside a frame is cut short; between frames it is whole.
            if (engine_->ZstdLast == 0) return DecodeStatus::Done;
            break;
        default:
            break;
    }
    failed_ = true;
    failure_ = "compressed body ends early";
    return DecodeStatus::Failed;
}

}  // namespace arv
