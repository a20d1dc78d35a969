// Undoing a response's Content-Encoding as the body arrives: identity, gzip, deflate (zlib or raw),
// br and zstd. Stored files are the decoded bytes. A body that expands past a size ceiling, or past
// a ratio of its encoded size once it is larger than a few megabytes, is refused as a
// decompression bomb; a stream that is broken or ends early fails the fetch.
// Not here: the body's framing (http/body_reader.h). Used by the fetch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace arv {

enum class ContentCoding {
    Identity,
    Gzip,
    Deflate,
    Brotli,
    Zstd,
    Unknown,  // a coding this program cannot undo: the body is kept as received
};

// The coding a Content-Encoding value names (ASCII case ignored; an empty value is identity).
// More than one coding applied in a row is Unknown.
[[nodiscard]] ContentCoding contentCodingFor(std::string_view value);

// What the fetch sends as Accept-Encoding: every coding it can undo.
[[nodiscard]] std::string_view acceptedEncodings();

struct DecoderLimits {
    std::uint64_t MaxDecoded = std::uint64_t{1} << 30;  // 1 GiB of decoded bytes at most
    std::uint64_t RatioFloor = 8u << 20;                // the ratio counts from 8 MiB decoded
    std::uint64_t MaxRatio = 200;                       // decoded bytes per encoded byte beyond that
};

enum class DecodeStatus {
    More,    // go on feeding
    Done,    // the coded stream ended; bytes after its end are ignored, as browsers do
    Failed,  // a broken stream, or a ceiling passed
};

class ContentDecoder {
public:
    explicit ContentDecoder(ContentCoding coding, DecoderLimits limits = {});
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // Decodes data and appends the result to out.
    [[nodiscard]] DecodeStatus feed(const char* data, std::size_t size, std::string& out);
    // The body ended: Done when the coded stream is complete (identity always is), else Failed.
    [[nodiscard]] DecodeStatus finish(std::string& out);

    [[nodiscard]] std::uint64_t encodedBytes() const { return encoded_; }
    [[nodiscard]] std::uint64_t decodedBytes() const { return decoded_; }
    // Why it failed, for the log.
    [[nodiscard]] std::string_view failure() const { return failure_; }

    struct Engine;

private:
    bool within(std::size_t more);

    ContentCoding coding_;
    DecoderLimits limits_;
    std::unique_ptr<Engine> engine_;
    std::uint64_t encoded_ = 0;
    std::uint64_t decoded_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace arv
