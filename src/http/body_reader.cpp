/*
 * Finds the end of a response body while copying its payload out, keeping all progress in the
 * BodyReader so that a body may arrive split at any byte. beginBodyReader must come first, because
 * it sets the state the others go by. feedBodyReader then moves payload in blocks and hands every
 * other byte to stepFraming, which picks the next state. When the peer closes, closeBodyReader
 * settles whether the body was whole. Done and Failed are final until the next beginBodyReader.
 */
#include "http/body_reader.h"

#include <algorithm>

#include "support/strings.h"

namespace arv {
namespace {

// One byte of framing (everything but payload) moves the state machine; false fails it.
bool stepFraming(BodyReader& reader, char c) {
    const bool trailer = reader.State == BodyReaderState::TrailerLineStart ||
                         reader.State == BodyReaderState::Trailer ||
                         reader.State == BodyReaderState::TrailerLf;
    // Tested on the state before this byte moves it, so line ends and the closing empty line count
    // towards TrailerMax too.
    if (trailer && ++reader.TrailerBytes > TrailerMax) return false;
    switch (reader.State) {
        case BodyReaderState::ChunkSize: {
            ++reader.LineBytes;
            const int digit = hexValue(c);
            if (digit >= 0) {
                // Sixteen hexadecimal digits fill 64 bits; a further significant digit would wrap.
                if (reader.Remaining >> 60 != 0) return false;
                // Each digit shifts the earlier ones up by four bits: "1A" gives 1, then 1 * 16 +
                // 10 = 26.
                reader.Remaining = reader.Remaining << 4 | static_cast<std::uint64_t>(digit);
                ++reader.SizeDigits;
                return true;
            }
            if (reader.SizeDigits == 0) return false;  // a size line must begin with a digit
            if (c == '\r') {
                reader.State = BodyReaderState::ChunkSizeLf;
                return true;
            }
            // Leaving the switch, here and in the two states below, leads to the shared end of the
            // size line; the cases that return skip it.
            if (c == '\n') break;  // a bare LF ends the line too
            // LineBytes is not reset here, so the digits count towards ChunkLineMax together with
            // the extension.
            if (c == ';' || c == ' ' || c == '\t') {
                reader.State = BodyReaderState::ChunkExtension;
                return true;
            }
            return false;
        }
        case BodyReaderState::ChunkExtension:
            if (++reader.LineBytes > ChunkLineMax) return false;
            if (c == '\r') reader.State = BodyReaderState::ChunkSizeLf;
            if (c == '\n') break;
            return true;
        case BodyReaderState::ChunkSizeLf:
            if (c != '\n') return false;
            break;
        case BodyReaderState::ChunkDataCr:
            // SizeDigits must go back to 0 before the next size line, or a line without digits
            // would pass as a size.
            if (c == '\n') {  // a bare LF after the data is tolerated
                reader.State = BodyReaderState::ChunkSize;
                reader.SizeDigits = 0;
                reader.LineBytes = 0;
                reader.Remaining = 0;
                return true;
            }
            if (c != '\r') return false;
            reader.State = BodyReaderState::ChunkDataLf;
            return true;
        case BodyReaderState::ChunkDataLf:
            if (c != '\n') return false;
            reader.State = BodyReaderState::ChunkSize;
            reader.SizeDigits = 0;
            reader.LineBytes = 0;
            reader.Remaining = 0;
            return true;
        case BodyReaderState::TrailerLineStart:
            if (c == '\n') {
                reader.State = BodyReaderState::Done;
                return true;
            }
            if (c == '\r') {
                reader.State = BodyReaderState::TrailerLf;
                return true;
            }
            reader.State = BodyReaderState::Trailer;
            reader.LineBytes = 1;
            return true;
        case BodyReaderState::TrailerLf:
            if (c != '\n') return false;
            reader.State = BodyReaderState::Done;
            return true;
        case BodyReaderState::Trailer:
            if (++reader.LineBytes > ChunkLineMax) return false;
            // Only the LF matters; a CR before it is skipped like any other byte of the line.
            if (c == '\n') reader.State = BodyReaderState::TrailerLineStart;
            return true;
        default:
            return false;
    }
    // The size line ended: a chunk's data follows, or the last chunk's trailer.
    reader.LineBytes = 0;
    // At least one digit was read to get here, so zero is a size the server sent: the last chunk.
    if (reader.Remaining == 0) {
        reader.State = BodyReaderState::TrailerLineStart;
    } else {
        reader.State = BodyReaderState::Payload;
    }
    return true;
}

}  // namespace

void beginBodyReader(BodyReader& reader, BodyFraming framing, std::uint64_t length) {
    reader = BodyReader{};
    reader.Framing = framing;
    switch (framing) {
        case BodyFraming::None:
            reader.State = BodyReaderState::Done;
            break;
        case BodyFraming::Length:
            reader.Remaining = length;
            // An empty body is done at once; in Payload it would report More until a further byte
            // came, and a close would fail it.
            reader.State = length == 0 ? BodyReaderState::Done : BodyReaderState::Payload;
            break;
        case BodyFraming::Chunked:
            reader.State = BodyReaderState::ChunkSize;
            break;
        case BodyFraming::ToClose:
            reader.State = BodyReaderState::Payload;
            break;
    }
}

// Fed "5\r\nhello\r\n0\r\n\r\n" in one piece, it appends the 5 bytes "hello" and sets taken to 15.
// taken starts again from 0 at each call, while payload is only appended to.
BodyStatus feedBodyReader(BodyReader& reader, const char* data, std::size_t size, std::size_t& taken,
                          std::string& payload) {
    taken = 0;
    while (taken < size) {
        // Checked before each byte, so what follows the body stays untaken for the caller.
        if (reader.State == BodyReaderState::Done) return BodyStatus::Done;
        if (reader.State == BodyReaderState::Failed) return BodyStatus::Failed;
        if (reader.State == BodyReaderState::Payload) {
            std::size_t count = size - taken;
            if (reader.Framing != BodyFraming::ToClose)
                count = static_cast<std::size_t>(std::min<std::uint64_t>(count, reader.Remaining));
            payload.append(data + taken, count);
            taken += count;
            reader.Payload += count;
            // Remaining stays 0 for this framing; the subtraction below would wrap it.
            if (reader.Framing == BodyFraming::ToClose) continue;
            reader.Remaining -= count;
            if (reader.Remaining == 0)
                reader.State = reader.Framing == BodyFraming::Length ? BodyReaderState::Done
                                                                     : BodyReaderState::ChunkDataCr;
            continue;
        }
        // The byte that breaks the framing is not counted in taken.
        if (!stepFraming(reader, data[taken])) {
            reader.State = BodyReaderState::Failed;
            return BodyStatus::Failed;
        }
        ++taken;
    }
    // The last fed byte may have ended the body, which the loop had no further turn to notice.
    if (reader.State == BodyReaderState::Done) return BodyStatus::Done;
    if (reader.State == BodyReaderState::Failed) return BodyStatus::Failed;
    return BodyStatus::More;
}

BodyStatus closeBodyReader(BodyReader& reader) {
    if (reader.State == BodyReaderState::Done) return BodyStatus::Done;
    // A chunked body is also in Payload while inside a chunk, so the framing has to be tested as
    // well.
    if (reader.Framing == BodyFraming::ToClose && reader.State == BodyReaderState::Payload) {
        reader.State = BodyReaderState::Done;
        return BodyStatus::Done;
    }
    reader.State = BodyReaderState::Failed;
    return BodyStatus::Failed;
}

std::uint64_t bodyReaderWants(const BodyReader& reader) {
    switch (reader.State) {
        case BodyReaderState::Done:
        case BodyReaderState::Failed:
            return 0;
        case BodyReaderState::Payload:
            if (reader.Framing == BodyFraming::ToClose) return UINT64_MAX;
            return reader.Remaining;
        default:
            // One byte at a time between payloads, since the next may be the body's last, such as
            // the LF of the empty trailer line.
            return 1;
    }
}

}  // namespace arv
