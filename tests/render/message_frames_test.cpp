/*
 * Checks the framing of NUL-terminated messages in both directions. Bytes go in through feed() in
 * pieces of arbitrary length, next() hands out one finished message at a time and gives nothing
 * while the end is still to come, and pending() counts the bytes held back. appendFrame() is the
 * writing side.
 */
#include "render/message_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

std::vector<std::string> drain(MessageFrames& frames) {
    std::vector<std::string> out;
    while (auto message = frames.next()) out.push_back(*message);
    return out;
}

TEST(MessageFrames, SplitsAtEveryNulWhateverPiecesTheReadsGive) {
    const std::string stream =
        std::string("{\"id\":1}") + '\0' + "{\"method\":\"a\"}" + '\0' + '\0' + "{\"id\":2}" + '\0';
    // Every way of cutting the stream in two gives the same messages, an empty one included.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // For cut 3 the first drain gets nothing and {"i must survive it; cuts 0 and stream.size()
        // feed an empty piece.
        MessageFrames frames;
        frames.feed(std::string_view(stream).substr(0, cut));
        std::vector<std::string> got = drain(frames);
        frames.feed(std::string_view(stream).substr(cut));
        for (std::string& m : drain(frames)) got.push_back(m);
        EXPECT_EQ(got, (std::vector<std::string>{"{\"id\":1}", "{\"method\":\"a\"}", "", "{\"id\":2}"}))
            << cut;
        EXPECT_EQ(frames.pending(), 0u);
    }
}

TEST(MessageFrames, KeepsAnUnfinishedMessageUntilItsEndComes) {
    MessageFrames frames;
    std::string big(200 * 1024, 'x');
    for (std::size_t at = 0; at < big.size(); at += 1000) frames.feed(std::string_view(big).substr(at, 1000));
    EXPECT_FALSE(frames.next());
    EXPECT_EQ(frames.pending(), big.size());
    // The length is explicit because a view made from the bare literal would stop at the leading
    // NUL and feed nothing.
    frames.feed(std::string_view("\0tail", 5));
    EXPECT_EQ(frames.next(), big);
    EXPECT_FALSE(frames.next());
    frames.feed(std::string_view("\0", 1));
    EXPECT_EQ(frames.next(), "tail");
}

TEST(MessageFrames, AppendFrameEndsEachMessageWithOneNul) {
    std::string out;
    appendFrame(out, "{}");
    appendFrame(out, "[1]");
    EXPECT_EQ(out, std::string("{}\0[1]\0", 7));
}

}  // namespace
}  // namespace arv
