/*
 * Drives a BodyReader over bytes held in memory and checks where it finds the end of a body. A
 * reader is first set up with a framing, then fed pieces, and each feed reports a status, the
 * bytes it took and the payload it appended. While the status is More the body is open, and
 * closing the reader then decides whether the end of the connection completes it or cuts it short.
 * Chunked bodies are covered by a table run at several piece sizes; declared lengths, bodies read
 * to the close and empty bodies have tests of their own.
 */
#include "http/body_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

// Gathers the result of a whole run: the last status, the joined payload and the bytes taken. More
// is also the result for an empty wire, where nothing is fed.
struct Fed {
    BodyStatus Status = BodyStatus::More;
    std::string Payload;
    std::size_t Taken = 0;  // over all pieces
};

// Feeds the wire bytes in pieces of the given size (0: all at once), as a socket might deliver them.
Fed feedAll(BodyReader& reader, const std::string& wire, std::size_t piece = 0) {
    Fed fed;
    std::size_t at = 0;
    while (at < wire.size()) {
        const std::size_t count = piece == 0 ? wire.size() - at : std::min(piece, wire.size() - at);
        std::size_t taken = 0;
        fed.Status = feedBodyReader(reader, wire.data() + at, count, taken, fed.Payload);
        fed.Taken += taken;
        // Done and Failed are both final, so the bytes after them are not offered to the reader.
        if (fed.Status != BodyStatus::More) break;
        // Moves on by the size of the piece and not by what was taken, which relies on the reader
        // using up a piece whenever it answers More. Bytes it left behind would be skipped.
        at += count;
    }
    return fed;
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One body as it appears on the wire, with the verdict it must get.
struct ChunkedCase {
    const char* Name;
    std::string Wire;
    BodyStatus Expected;
    std::string Payload;    // when it ends
    std::size_t Taken = 0;  // 0: the whole wire
};

class ChunkedCases : public ::testing::TestWithParam<ChunkedCase> {};

TEST_P(ChunkedCases, ReadsOrRefusesAtEveryPieceSize) {
    const ChunkedCase& c = GetParam();
    // Single bytes split each size line and CRLF at all possible points, pieces of three cut
    // across them unevenly, and 0 gives the whole wire at once. The verdict must not depend on how
    // the bytes arrive.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        // A new reader for each size, so that no state from the last run carries over.
        BodyReader reader;
        beginBodyReader(reader, BodyFraming::Chunked);
        const Fed fed = feedAll(reader, c.Wire, piece);
        EXPECT_EQ(fed.Status, c.Expected) << c.Name << " piece " << piece;
        if (c.Expected == BodyStatus::Done) {
            EXPECT_EQ(fed.Payload, c.Payload) << c.Name;
            // For the wire with a second answer behind the body, 15 is the 10 bytes of the "hello"
            // chunk with its size line plus the 5 of the final chunk. Fed all at once, the reader
            // has to stop in the middle of the piece.
            EXPECT_EQ(fed.Taken, c.Taken == 0 ? c.Wire.size() : c.Taken) << c.Name << " piece " << piece;
            EXPECT_TRUE(bodyReaderDone(reader));
        }
    }
}

// FFFFFFFFFFFFFFFF still fits 64 bits, so after three bytes of data the reader simply wants more.
// With size 3 and "hello", the data ends after "hel" and the next byte is no line end, so the body
// fails.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ChunkedCases,
    ::testing::Values(
        ChunkedCase{"plain", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", BodyStatus::Done, "hello world"},
        ChunkedCase{"upper case size", "A\r\n0123456789\r\n0\r\n\r\n", BodyStatus::Done, "0123456789"},
        ChunkedCase{"lower case size", "a\r\n0123456789\r\n0\r\n\r\n", BodyStatus::Done, "0123456789"},
        ChunkedCase{"leading zeros", "0005\r\nhello\r\n000\r\n\r\n", BodyStatus::Done, "hello"},
        ChunkedCase{"extensions", "5;name=value;x\r\nhello\r\n0;last\r\n\r\n", BodyStatus::Done, "hello"},
        ChunkedCase{"blank before extension", "5 ;a=b\r\nhello\r\n0\r\n\r\n", BodyStatus::Done, "hello"},
        ChunkedCase{"trailers", "5\r\nhello\r\n0\r\nExpires: never\r\nX-Check: 1\r\n\r\n", BodyStatus::Done,
                    "hello"},
        ChunkedCase{"bare line feeds", "5\nhello\n0\n\n", BodyStatus::Done, "hello"},
        ChunkedCase{"next answer left on the wire", "5\r\nhello\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n",
                    BodyStatus::Done, "hello", 15},
        ChunkedCase{"size beyond 64 bits", "10000000000000000\r\nx\r\n0\r\n\r\n", BodyStatus::Failed, ""},
        ChunkedCase{"largest size is still read", "FFFFFFFFFFFFFFFF\r\nabc", BodyStatus::More, ""},
        ChunkedCase{"no digits", "\r\nhello\r\n0\r\n\r\n", BodyStatus::Failed, ""},
        ChunkedCase{"not hexadecimal", "5g\r\nhello\r\n0\r\n\r\n", BodyStatus::Failed, ""},
        ChunkedCase{"negative", "-5\r\nhello\r\n0\r\n\r\n", BodyStatus::Failed, ""},
        ChunkedCase{"data longer than its size", "3\r\nhello\r\n0\r\n\r\n", BodyStatus::Failed, ""},
        ChunkedCase{"CR not followed by LF", "5\rhello\r\n0\r\n\r\n", BodyStatus::Failed, ""},
        ChunkedCase{"endless extension", "5;" + std::string(ChunkLineMax + 10, 'x') + "\r\n",
                    BodyStatus::Failed, ""},
        // Trailer lines of 6 bytes: 10,000 of them stay within TrailerMax, 11,000 do not.
        ChunkedCase{"many trailers within the cap",
                    "5\r\nhello\r\n0\r\n" + repeated("X: y\r\n", 10000) + "\r\n", BodyStatus::Done, "hello"},
        ChunkedCase{"endless trailers", "5\r\nhello\r\n0\r\n" + repeated("X: y\r\n", 11000) + "\r\n",
                    BodyStatus::Failed, ""}),
    [](const ::testing::TestParamInfo<ChunkedCase>& param) {
        // GoogleTest allows only letters, digits and underscores in these names, so "upper case
        // size" becomes upper_case_size. Names in the table must still differ after this
        // replacement.
        std::string name = param.param.Name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(BodyReader, MissingFinalChunkFailsAtTheClose) {
    BodyReader reader;
    beginBodyReader(reader, BodyFraming::Chunked);
    const Fed fed = feedAll(reader, "5\r\nhello\r\n");
    EXPECT_EQ(fed.Status, BodyStatus::More);
    EXPECT_EQ(fed.Payload, "hello");
    // The data chunk arrived whole, but without the chunk of size 0 a finished body cannot be told
    // from a broken connection.
    EXPECT_EQ(closeBodyReader(reader), BodyStatus::Failed);
}

TEST(BodyReader, DeclaredLengthStopsAtItsEndAndLeavesTheRest) {
    BodyReader reader;
    beginBodyReader(reader, BodyFraming::Length, 5);
    EXPECT_EQ(bodyReaderWants(reader), 5u);
    const Fed fed = feedAll(reader, "helloEXTRA");
    EXPECT_EQ(fed.Status, BodyStatus::Done);
    EXPECT_EQ(fed.Payload, "hello");
    // The five bytes of EXTRA are not taken; on a kept connection they would belong to the next
    // answer.
    EXPECT_EQ(fed.Taken, 5u);
    EXPECT_EQ(bodyReaderWants(reader), 0u);
}

TEST(BodyReader, DeclaredLengthCutShortFailsAtTheClose) {
    BodyReader reader;
    beginBodyReader(reader, BodyFraming::Length, 10);
    EXPECT_EQ(feedAll(reader, "hello").Status, BodyStatus::More);
    EXPECT_EQ(closeBodyReader(reader), BodyStatus::Failed);
}

TEST(BodyReader, LengthsBeyond32BitsCount) {
    BodyReader reader;
    // 2^33 + 7 is 8589934599. Cut to 32 bits it would be 7, so a narrow counter anywhere would
    // show in the figures below.
    const std::uint64_t length = (std::uint64_t{1} << 33) + 7;
    beginBodyReader(reader, BodyFraming::Length, length);
    EXPECT_EQ(bodyReaderWants(reader), length);
    std::string payload;
    std::size_t taken = 0;
    EXPECT_EQ(feedBodyReader(reader, "abc", 3, taken, payload), BodyStatus::More);
    EXPECT_EQ(bodyReaderWants(reader), length - 3);
}

TEST(BodyReader, ReadToCloseEndsOnlyAtTheClose) {
    BodyReader reader;
    beginBodyReader(reader, BodyFraming::ToClose);
    EXPECT_EQ(feedAll(reader, "anything at all").Status, BodyStatus::More);
    EXPECT_EQ(closeBodyReader(reader), BodyStatus::Done);
    // Payload in the reader is a count of body bytes, not the text: "anything at all" has 15.
    EXPECT_EQ(reader.Payload, 15u);
}

TEST(BodyReader, NoBodyAndZeroLengthAreDoneAtOnce) {
    BodyReader reader;
    beginBodyReader(reader, BodyFraming::None);
    EXPECT_TRUE(bodyReaderDone(reader));
    // Beginning again on the same reader replaces its earlier state.
    beginBodyReader(reader, BodyFraming::Length, 0);
    EXPECT_TRUE(bodyReaderDone(reader));
    std::string payload;
    // Starts at 9 so that the 0 expected below must have been written by the call.
    std::size_t taken = 9;
    EXPECT_EQ(feedBodyReader(reader, "x", 1, taken, payload), BodyStatus::Done);
    EXPECT_EQ(taken, 0u);
}

}  // namespace
}  // namespace arv
