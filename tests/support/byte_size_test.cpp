// Sizes as typed: units of 1024 in either letter case, refused forms, the ceiling, and the text
// written back for a size that parseByteSize reads as the same bytes.
#include "support/byte_size.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(ByteSize, SizesTakeTheirUnitsOf1024) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> bytes;
    };
    const Case cases[] = {
        {"0", 0},
        {"1500", 1500},
        {"10K", 10 * 1024},
        {"10k", 10 * 1024},
        {"3M", 3 * 1024 * 1024},
        {"2G", std::int64_t{2} * 1024 * 1024 * 1024},
        {"1048576G", std::int64_t{1} << 50},
        {"1048577G", std::nullopt},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"-1", std::nullopt},
        {"1.5M", std::nullopt},
        {"10KB", std::nullopt},
        {"10T", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseByteSize(c.text), c.bytes);
    }
}

TEST(ByteSize, TheWrittenFormReadsBackAsTheSameBytes) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {{0, "0"},
                          {1500, "1500"},
                          {1024, "1K"},
                          {1536, "1536"},
                          {10 << 20, "10M"},
                          {std::int64_t{3} << 30, "3G"},
                          {(1 << 20) + 1024, "1025K"},
                          {ByteSizeMax, "1048576G"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(byteSizeText(c.bytes), c.text);
        EXPECT_EQ(parseByteSize(c.text), c.bytes);
    }
}

}  // namespace
}  // namespace arv
