// The framing of a response body: where its bytes end on the connection. Three framings: a
// declared length, chunked (sizes in hexadecimal, extensions and trailers skipped) and "until the
// peer closes". The reader is a small state machine fed whatever bytes arrived; it hands on the
// payload, says how many of the fed bytes it took, and knows when the body ended exactly where the
// framing says, which is what lets a connection carry the next request. Counts are 64-bit.
// Not here: decoding (http/content_decoder.h), the socket (net/socket_steps.h). Used by the fetch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace arv {

enum class BodyFraming {
    None,     // no body at all (304, 204, 1xx): done before any byte
    Length,   // exactly Length bytes
    Chunked,  // chunked transfer coding
    ToClose,  // everything until the peer closes
};

enum class BodyReaderState {
    Payload,           // inside a declared length or a chunk: Remaining bytes still to come
    ChunkSize,         // reading a chunk-size line's hexadecimal digits
    ChunkExtension,    // after the digits: skipping blanks and extensions up to the line end
    ChunkSizeLf,       // a CR ended the size line: its LF must follow
    ChunkDataCr,       // a chunk's data ended: its CR LF must follow (the CR here)
    ChunkDataLf,       // ... and its LF
    Trailer,           // after the last chunk: skipping trailer lines up to the empty one
    TrailerLineStart,  // at the start of a trailer line: an empty one (CR LF or LF) ends the body
    TrailerLf,         // a CR began the empty line: its LF must follow
    Done,              // the body ended where the framing says
    Failed,            // the framing was broken: the fetch fails
};

enum class BodyStatus {
    More,    // all fed bytes taken; feed more
    Done,    // the body ended; fed bytes beyond its end were not taken
    Failed,  // broken framing (a bad chunk size, a missing CR LF, a size beyond 64 bits)
};

// The longest chunk-size line, extensions included: a server sending more is broken or hostile.
inline constexpr int ChunkLineMax = 4096;
// The most bytes of trailer lines after the last chunk, all lines together: a server that sends
// them without end would otherwise hold the connection for as long as it likes.
inline constexpr int TrailerMax = 64 * 1024;

struct BodyReader {
    BodyFraming Framing = BodyFraming::None;
    BodyReaderState State = BodyReaderState::Done;
    std::uint64_t Remaining = 0;  // payload bytes left in the length or the current chunk
    std::uint64_t Payload = 0;    // payload bytes handed on so far
    int SizeDigits = 0;           // hexadecimal digits of the current chunk size
    int LineBytes = 0;            // bytes of the current size or trailer line
    int TrailerBytes = 0;         // bytes of the trailer so far (past TrailerMax the body fails)
};

// Starts a body of that framing; length counts only for BodyFraming::Length.
void beginBodyReader(BodyReader& reader, BodyFraming framing, std::uint64_t length = 0);

// Takes bytes of the body from data[0..size): the payload is appended to payload, taken counts
// every byte that belonged to the body (framing included). Bytes beyond the body's end are left.
[[nodiscard]] BodyStatus feedBodyReader(BodyReader& reader, const char* data, std::size_t size,
                                        std::size_t& taken, std::string& payload);

// The peer closed: Done for a read-to-close body, otherwise the body stops short (Failed), unless
// it had already ended.
[[nodiscard]] BodyStatus closeBodyReader(BodyReader& reader);

// How many more bytes the body can take for certain without reading past its end: the rest of a
// declared length or of the current chunk's data, at least 1 while the body goes on, 0 when ended.
[[nodiscard]] std::uint64_t bodyReaderWants(const BodyReader& reader);

[[nodiscard]] inline bool bodyReaderDone(const BodyReader& reader) {
    return reader.State == BodyReaderState::Done;
}

}  // namespace arv
