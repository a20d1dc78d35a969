#include "support/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

// Texts of every size around the block's edges, many blocks' worth: each must read back whole
// after all the others were kept, and after the arena moved to a new owner.
TEST(TextArena, TextsReadBackWholeAcrossBlocksAndAMove) {
    TextArena arena;
    std::vector<std::string> texts;
    std::vector<TextRef> refs;
    const std::size_t sizes[] = {1,
                                 7,
                                 255,
                                 2000,
                                 TextArena::BlockSize / 4 - 4,
                                 TextArena::BlockSize / 4 + 1,
                                 TextArena::BlockSize - 4,
                                 TextArena::BlockSize + 10};
    for (int round = 0; round < 40; ++round)
        for (std::size_t size : sizes) {
            texts.push_back(std::string(size, static_cast<char>('a' + (round + size) % 26)) +
                            std::to_string(round));
            refs.push_back(arena.keep(texts.back()));
        }
    TextArena moved = std::move(arena);
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(refs[i].view(), texts[i]) << i;
    std::size_t bytes = 0;
    for (const std::string& t : texts) bytes += t.size() + 4;
    EXPECT_EQ(moved.usedBytes(), bytes);
    // A long text in its own block leaves the open block's room to the texts that follow.
    EXPECT_LT(moved.reservedBytes(), bytes + bytes / 4);
}

TEST(TextArena, EmptyTextsTakeNoRoomAndEqualReplacementsAddNothing) {
    TextArena arena;
    const TextRef empty = arena.keep("");
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.view(), "");
    EXPECT_EQ(TextRef().view(), "");
    EXPECT_EQ(arena.usedBytes(), 0u);

    TextRef name = arena.keep("index.htm");
    const std::size_t used = arena.usedBytes();
    EXPECT_EQ(arena.replace(name, std::string("index.htm")).view().data(), name.view().data());
    EXPECT_EQ(arena.usedBytes(), used);
    name = arena.replace(name, "index0.htm");
    EXPECT_EQ(name.view(), "index0.htm");
    EXPECT_TRUE(arena.replace(name, "").empty());
}

// A text kept from the arena's own bytes, again and again until new blocks open for the copies:
// each copy reads whole.
TEST(TextArena, ATextOfTheArenaItselfIsKeptWhole) {
    TextArena arena;
    const std::string text = std::string(TextArena::BlockSize / 4 - 100, 'x') + "tail";
    TextRef copy = arena.keep(text);
    for (int i = 0; i < 12; ++i) {
        copy = arena.keep(copy.view());
        ASSERT_EQ(copy.view(), text) << i;
    }
    EXPECT_GT(arena.reservedBytes(), 2 * TextArena::BlockSize);
}

}  // namespace
}  // namespace arv
