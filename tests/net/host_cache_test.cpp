/*
 * Checks the table that remembers host addresses, both in memory and as a file. Tests add entries,
 * look them up by name, and then save, empty and reload the cache to see what survives. The cache
 * is a single object shared by the whole process, so the fixture recreates it around each test.
 * The file tests also compare raw bytes, which pins the layout so that a change to the writer
 * cannot slip by just because the reader changed with it.
 */
#include "net/host_cache.h"

#include <gtest/gtest.h>

#include "support/record_file_stream.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

constexpr std::string_view Signature = "\x1aHostCacheTest";

class HostCacheTest : public ::testing::Test {
protected:
    void SetUp() override { createHostCache(); }
    void TearDown() override { createHostCache(); }
    arv::testing::TempDir dir;
};

// Names compare case-sensitively, and adding a name again does not replace the earlier entry:
// "example" still gives 1 after 3 was added.
TEST_F(HostCacheTest, FindIsExactAndTakesTheFirstEntry) {
    cacheAdd("example", 1);
    cacheAdd("Example", 2);
    cacheAdd("example", 3);
    EXPECT_EQ(cacheFind("example"), 1u);
    EXPECT_EQ(cacheFind("Example"), 2u);
    EXPECT_EQ(cacheFind("EXAMPLE"), std::nullopt);
}

TEST_F(HostCacheTest, AFullCacheReplacesOnlyEntryZero) {
    for (int i = 0; i < HostCacheCapacity; ++i)
        cacheAdd("h" + std::to_string(i), static_cast<std::uint32_t>(i));
    // The table is full with h0 to h499. new1 overwrites h0 in entry 0, then new2 overwrites new1
    // in the same place, so both h0 and new1 are gone while h1 to h499 stay.
    cacheAdd("new1", 1001);
    cacheAdd("new2", 1002);
    const auto& entries = hostCache().Entries;
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(HostCacheCapacity));
    EXPECT_EQ(entries[0].first, "new2");
    EXPECT_EQ(cacheFind("new1"), std::nullopt);
    EXPECT_EQ(cacheFind("h0"), std::nullopt);
    EXPECT_EQ(entries[1].first, "h1");
    EXPECT_EQ(entries[499].first, "h499");
}

TEST_F(HostCacheTest, RemoveDropsTheNameWithThatAddress) {
    cacheAdd("moved", 7);
    // Both names share address 7, so a removal that matched on the address alone would drop this
    // one too.
    cacheAdd("other", 7);
    cacheRemove("moved", 7);
    EXPECT_EQ(cacheFind("moved"), std::nullopt);
    EXPECT_EQ(cacheFind("other"), 7u);
}

TEST_F(HostCacheTest, FileRoundTripKeepsOrderNamesAndAddresses) {
    cacheAdd("a.example", 0x0100007fu);
    // Addresses are held in network byte order: on a little-endian machine this value lies in
    // memory as 01 02 03 04, which is 1.2.3.4.
    cacheAdd("B.example", 0x04030201u);
    ASSERT_TRUE(saveHostCache(dir.file("hosts"), Signature));
    createHostCache();
    ASSERT_TRUE(loadHostCache(dir.file("hosts"), Signature));
    ASSERT_EQ(hostCache().Entries.size(), 2u);
    EXPECT_EQ(hostCache().Entries[0], (std::pair<std::string, NetAddress>("a.example", 0x0100007fu)));
    EXPECT_EQ(hostCache().Entries[1], (std::pair<std::string, NetAddress>("B.example", 0x04030201u)));
    // The layout: signature, 16-bit count, counted name, 4 address bytes in network order.
    const std::string bytes = arv::testing::readWholeFile(dir.file("hosts"));
    const std::string tail = bytes.substr(bytes.size() - (2 + 9 + 4));
    // The explicit length of 15 is needed because the text contains a zero byte. The literal is
    // split before the name because B is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(tail, std::string("\x09\x00"
                                "B.example"
                                "\x01\x02\x03\x04",
                                15));
}

TEST_F(HostCacheTest, AnIpv6EntryServesTheRunButIsNeverWritten) {
    const std::optional<NetAddress> v6 = NetAddress::fromNumeric("2001:db8::1");
    ASSERT_TRUE(v6.has_value());
    cacheAdd("six.example", *v6);
    cacheAdd("four.example", 0x04030201u);
    EXPECT_EQ(cacheFind("six.example"), v6);
    ASSERT_TRUE(saveHostCache(dir.file("hosts"), Signature));
    // The file is the IPv4-only layout: a count of one, then that one entry.
    const std::string bytes = arv::testing::readWholeFile(dir.file("hosts"));
    // The last 20 bytes are the count, the name's length, the 12 characters of the name and the
    // address. A count of 1 shows that the skipped IPv6 entry is not counted either.
    EXPECT_EQ(bytes.substr(bytes.size() - (2 + 2 + 12 + 4)), std::string("\x01\x00"
                                                                         "\x0c\x00"
                                                                         "four.example"
                                                                         "\x01\x02\x03\x04",
                                                                         20));
    createHostCache();
    EXPECT_TRUE(loadHostCache(dir.file("hosts"), Signature));
    EXPECT_EQ(cacheFind("four.example"), 0x04030201u);
    EXPECT_EQ(cacheFind("six.example"), std::nullopt);
}

TEST_F(HostCacheTest, LoadRefusesMissingFilesAndOtherSignatures) {
    EXPECT_FALSE(loadHostCache(dir.file("absent"), Signature));
    cacheAdd("x", 1);
    ASSERT_TRUE(saveHostCache(dir.file("hosts"), "\x1aOtherSignature"));
    // Emptying the cache first makes the last check meaningful: entries found there could only
    // have come from the refused file.
    createHostCache();
    EXPECT_FALSE(loadHostCache(dir.file("hosts"), Signature));
    EXPECT_TRUE(hostCache().Entries.empty());
}

TEST_F(HostCacheTest, AFileOf600EntriesLoads500) {
    {
        // The cache holds at most 500 entries, so saving it cannot produce this file; the test
        // writes the layout by hand.
        auto stream = openStream(dir.file("big"), StreamMode::Write);
        ASSERT_TRUE(stream);
        stream->writeSignature(Signature);
        stream->writeInt16(600);
        for (int i = 0; i < 600; ++i) {
            stream->writeCountedText("host" + std::to_string(i));
            const std::uint32_t address = static_cast<std::uint32_t>(i);
            stream->writeBlock(&address, 4);
        }
        ASSERT_TRUE(closeStream(std::move(stream)));
    }
    EXPECT_TRUE(loadHostCache(dir.file("big"), Signature));
    // Loading keeps the first 500 entries in file order, host0 to host499, and still reports
    // success.
    EXPECT_EQ(hostCache().Entries.size(), 500u);
    EXPECT_EQ(cacheFind("host499"), 499u);
    EXPECT_EQ(cacheFind("host500"), std::nullopt);
}

}  // namespace
}  // namespace arv
