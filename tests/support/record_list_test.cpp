/*
 * Exercises lists that own their elements: one ordered by position, one kept sorted by a key, a
 * list of strings that can be saved and loaded, and a queue. Elements are handed over as unique
 * pointers. The sorted add takes the pointer by reference, so that a refused element stays with
 * its caller. The file tests pass the lists through the record streams and compare the exact
 * bytes, including a file whose count is wrong.
 */
#include "support/record_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

std::vector<std::string> contents(const SortedStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(*list.at(i));
    return out;
}

struct Named {
    std::string key;
    int tag;
};

// An index outside the list becomes a visible text, so a wrong position fails the comparison
// instead of crashing the test.
std::string keyAt(const SortedRecordList<Named>& list, int index) {
    const Named* n = list.at(index);
    return n != nullptr ? n->key : "<none>";
}

SortedRecordList<Named> namedList(bool duplicates) {
    // The key is a view into the element's own string, not a copy, so it is valid only as long as
    // that element lives and its key is unchanged.
    return SortedRecordList<Named>(20, 10, duplicates, compareNoCase,
                                   [](const Named& n) { return std::string_view(n.key); });
}

TEST(RecordList, InsertRemoveReplaceBounds) {
    RecordList<int> list(2, 3);
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_EQ(list.append(std::make_unique<int>(1)), 0);
    EXPECT_EQ(list.capacity(), 2);
    // The second insertion would leave no spare slot: the array grows first.
    EXPECT_EQ(list.append(std::make_unique<int>(3)), 1);
    // The second constructor argument is the growth step: 2 + 3 = 5.
    EXPECT_EQ(list.capacity(), 5);
    EXPECT_EQ(list.insertAt(1, std::make_unique<int>(2)), 1);
    // Valid positions for an insertion run from 0 to the count, the latter meaning at the end.
    // With three elements, -1 and 4 are both refused.
    EXPECT_EQ(list.insertAt(-1, std::make_unique<int>(9)), -1);
    EXPECT_EQ(list.insertAt(4, std::make_unique<int>(9)), -1);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(*list.at(0), 1);
    EXPECT_EQ(*list.at(1), 2);
    EXPECT_EQ(*list.at(2), 3);
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);

    // Replacing needs an existing element, so the count itself, a valid place to insert, is
    // refused here. The answer is 0 or 1, not an index.
    EXPECT_EQ(list.replaceAt(3, std::make_unique<int>(9)), 0);
    EXPECT_EQ(list.replaceAt(0, std::make_unique<int>(10)), 1);
    EXPECT_EQ(*list.at(0), 10);
    auto removed = list.removeAt(1);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2);
    // The removal closed the gap, so two elements remain at 0 and 1, and index 2 is now past the
    // end.
    EXPECT_EQ(list.removeAt(2), nullptr);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(*list.at(1), 3);
}

TEST(RecordList, SetCapacityIsClamped) {
    RecordList<int> list(1, 1);
    for (int i = 0; i < 6; ++i) list.append(std::make_unique<int>(i));
    list.setCapacity(2);
    // A request below the count stops at the count, so shrinking never drops elements.
    EXPECT_EQ(list.capacity(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(*list.at(i), i);
    list.setCapacity(100000);
    EXPECT_EQ(list.capacity(), MaxListElements);
    RecordList<int> big(MaxListElements + 100, 1);
    EXPECT_EQ(big.capacity(), MaxListElements);
}

TEST(RecordList, HoldsAtMost16380Elements) {
    RecordList<int> list(20, 5);
    for (int i = 0; i < MaxListElements; ++i) ASSERT_EQ(list.append(std::make_unique<int>(i)), i);
    // A full list refuses an append and an insertion alike and keeps its count.
    EXPECT_EQ(list.append(std::make_unique<int>(-1)), -1);
    EXPECT_EQ(list.insertAt(0, std::make_unique<int>(-1)), -1);
    EXPECT_EQ(list.count(), MaxListElements);
    EXPECT_LE(list.count(), list.capacity());
    for (int i = 0; i < MaxListElements; ++i) ASSERT_EQ(*list.at(i), i);

    auto sorted = namedList(true);
    for (int i = 0; i < MaxListElements; ++i) {
        // Equal keys are enough to fill the list, since it was made to allow duplicates.
        auto n = std::make_unique<Named>(Named{"k", i});
        ASSERT_GE(sorted.add(n), 0);
    }
    auto extra = std::make_unique<Named>(Named{"k", -1});
    EXPECT_EQ(sorted.add(extra), -1);
    EXPECT_TRUE(extra);  // still the caller's
}

TEST(SortedRecordList, AddFindAndDuplicates) {
    auto unique = namedList(false);
    EXPECT_EQ(unique.find("x"), -1);
    EXPECT_EQ(unique.at(0), nullptr);
    for (const char* key : {"m", "B", "z", "a", "Q"}) {
        auto n = std::make_unique<Named>(Named{key, 0});
        EXPECT_GE(unique.add(n), 0);
    }
    std::vector<std::string> keys;
    for (int i = 0; i < unique.count(); ++i) keys.push_back(keyAt(unique, i));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "B", "m", "Q", "z"}));
    // Keys are compared without regard to case, so "q" finds "Q" at index 3 of a, B, m, Q, z.
    EXPECT_EQ(unique.find("q"), 3);
    EXPECT_EQ(unique.find("c"), -1);
    auto again = std::make_unique<Named>(Named{"M", 1});
    // "M" equals the stored "m". The add is refused, the old element stays in place and the caller
    // keeps the new one.
    EXPECT_EQ(unique.add(again), -1);
    ASSERT_TRUE(again);
    EXPECT_EQ(unique.count(), 5);
    EXPECT_EQ(keyAt(unique, 2), "m");

    // With duplicates the newcomer goes before the equal ones and find answers it.
    auto dups = namedList(true);
    for (int tag = 0; tag < 3; ++tag) {
        for (const char* key : {"b", "a", "c"}) {
            auto n = std::make_unique<Named>(Named{key, tag});
            dups.add(n);
        }
    }
    auto newcomer = std::make_unique<Named>(Named{"B", 99});
    // The list is now a a a b b b c c c. "B" equals the three b's and goes before them, at index
    // 3, which is also where find must stop.
    int at = dups.add(newcomer);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(dups.find("b"), 3);
    const Named* found = dups.at(dups.find("b"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tag, 99);
}

TEST(SortedRecordList, BisectionKeepsOrderOverManyKeys) {
    auto list = namedList(false);
    // A fixed permutation of 0..999 (7 is prime to 1000).
    for (int i = 0; i < 1000; ++i) {
        char key[8];
        // Padding to three digits makes byte order agree with number order, so key n must end up
        // at index n. The keys arrive as 000, 007, 014 and so on, and are later looked up with a
        // capital K.
        std::snprintf(key, sizeof key, "k%03d", (i * 7) % 1000);
        auto n = std::make_unique<Named>(Named{key, i});
        ASSERT_GE(list.add(n), 0);
    }
    for (int i = 0; i < 1000; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "K%03d", i);
        ASSERT_EQ(list.find(key), i);
    }
}

TEST(KeyComparisons, BytesAndFoldedBytes) {
    struct Case {
        std::string a, b;
        int bytes;   // sign of compareBytes
        int noCase;  // sign of compareNoCase
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c :
         {Case{"abc", "abc", 0, 0}, Case{"abc", "ABC", 1, 0}, Case{"a", "ab", -1, -1}, Case{"ab", "a", 1, 1},
          Case{"", "", 0, 0}, Case{"\xe9", "z", 1, 1}, Case{"\xe9", "\xc9", 1, 1}, Case{"a_", "AB", 1, 1}}) {
        // Bytes count as unsigned, so 0xE9 sorts after "z". Only ASCII letters are folded, which
        // keeps 0xE9 and 0xC9 apart. Folding goes to upper case: "_" is 0x5F and "B" is 0x42, so
        // "a_" follows "AB", while lower case, with "b" at 0x62, would turn that round.
        EXPECT_EQ(sign(compareBytes(c.a, c.b)), c.bytes) << c.a << " / " << c.b;
        EXPECT_EQ(sign(compareNoCase(c.a, c.b)), c.noCase) << c.a << " / " << c.b;
    }
    // The difference of the first folded bytes that differ.
    EXPECT_EQ(compareNoCase("abd", "ABB"), 'D' - 'B');
    // The end of the shorter key counts as a zero byte, so the difference is 0 - 'B'.
    EXPECT_EQ(compareNoCase("a", "ab"), -'B');
}

TEST(RecordListFile, EmptyListSavesAsTwoZeroBytes) {
    TempDir dir;
    std::string path = dir.file("list.bin");
    SortedStringList list = createStringList(100, 50);
    auto out = openStream(path, StreamMode::Write);
    EXPECT_EQ(list.save(*out), 0);
    ASSERT_TRUE(closeStream(std::move(out)));
    EXPECT_EQ(readWholeFile(path), std::string("\0\0", 2));

    SortedStringList loaded = createStringList(100, 50);
    auto in = openStream(path, StreamMode::Read);
    EXPECT_EQ(loaded.load(*in), 0);
    EXPECT_EQ(loaded.count(), 0);
}

TEST(RecordListFile, StringListRoundTripKeepsFileOrder) {
    TempDir dir;
    std::string path = dir.file("list.bin");
    SortedStringList list = createStringList(100, 50);
    for (const char* address : {"b@x", "a@x", "b@x", "B@x"}) {
        auto s = std::make_unique<std::string>(address);
        list.add(s);
    }
    // The string list orders by plain bytes, which puts "B@x" before "a@x", and it keeps equal
    // strings.
    EXPECT_EQ(contents(list), (std::vector<std::string>{"B@x", "a@x", "b@x", "b@x"}));
    auto out = openStream(path, StreamMode::Write);
    EXPECT_EQ(list.save(*out), 4);
    ASSERT_TRUE(closeStream(std::move(out)));
    // A count of the strings comes first, then each string with its own: 2 + 4 * (2 + 3) = 22
    // bytes.
    EXPECT_EQ(readWholeFile(path), std::string("\4\0\3\0B@x\3\0a@x\3\0b@x\3\0b@x", 22));

    SortedStringList loaded = createStringList(100, 50);
    auto in = openStream(path, StreamMode::Read);
    EXPECT_EQ(loaded.load(*in), 4);
    EXPECT_EQ(contents(loaded), contents(list));

    std::string text = dir.file("mail.txt");
    // The text form has no counts, just one line for each string, and answers 1 or 0 instead of
    // the number of strings.
    EXPECT_EQ(saveAsText(list, text), 1);
    EXPECT_EQ(readWholeFile(text), "B@x\na@x\nb@x\nb@x\n");
    EXPECT_EQ(saveAsText(list, dir.file("missing/dir/mail.txt")), 0);
}

TEST(RecordListFile, ACountBeyondTheFileEndsAtItsEnd) {
    TempDir dir;
    std::string path = dir.file("list.bin");
    // Claims 32767 strings and holds one, then an empty one, then nothing.
    writeWholeFile(path, std::string("\xff\x7f\1\0a\0\0", 7));
    SortedStringList loaded = createStringList(100, 50);
    auto in = openStream(path, StreamMode::Read);
    // The answer is the count claimed by the file, not the number of strings loaded. Only count()
    // tells how many are really there, in this case 2.
    EXPECT_EQ(loaded.load(*in), 32767);
    EXPECT_EQ(contents(loaded), (std::vector<std::string>{"a", ""}));
}

TEST(RecordListFile, LoadInsertsAtTheOrdinalOfTheFile) {
    TempDir dir;
    std::string path = dir.file("list.bin");
    // Not in key order: load trusts the file and does not sort.
    writeWholeFile(path, std::string("\3\0\1\0z\1\0a\1\0m", 11));
    SortedStringList loaded = createStringList(100, 50);
    auto in = openStream(path, StreamMode::Read);
    // The 11 bytes are the count of 3 and three one-letter texts of three bytes each.
    EXPECT_EQ(loaded.load(*in), 3);
    EXPECT_EQ(contents(loaded), (std::vector<std::string>{"z", "a", "m"}));
}

TEST(RecordQueue, FirstInFirstOutAndCounts) {
    RecordQueue<int> queue(10, 5);
    EXPECT_EQ(queue.pop(), nullptr);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(queue.push(std::make_unique<int>(i)), 1);
    // The number pending falls with each pop, while the total pushed stays at 7 after the queue
    // has been emptied.
    EXPECT_EQ(queue.pending(), 7);
    for (int i = 0; i < 7; ++i) {
        auto element = queue.pop();
        ASSERT_TRUE(element);
        EXPECT_EQ(*element, i);
    }
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_EQ(queue.pending(), 0);
    EXPECT_EQ(queue.totalPushed(), 7);
}

}  // namespace
}  // namespace arv
