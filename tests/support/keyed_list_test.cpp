/*
 * Checks KeyedList, which finds elements by a key taken from them while keeping insertion order,
 * and RecordQueue, a first-in first-out queue. The list gets its key, hash and equality functions
 * from outside, so the same steps run with a good hash and with one that always collides.
 * Positions and lookups are checked together after adding and removing, because both must describe
 * the same elements.
 */
#include "support/keyed_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/record_list.h"
#include "support/strings.h"

namespace arv {
namespace {

struct Named {
    std::string name;
    int value = 0;
};

// Returns a view into the element's own name, so it is valid just as long as the element lives and
// its name stays unchanged.
std::string_view nameOf(const Named& n) { return n.name; }
std::uint64_t plainHash(std::string_view key) { return std::hash<std::string_view>{}(key); }
bool plainEqual(std::string_view a, std::string_view b) { return a == b; }
// Every key in one bucket: the probing alone must tell them apart.
std::uint64_t oneBucket(std::string_view) { return 7; }

KeyedList<Named> listOf(KeyHash hash = plainHash) { return KeyedList<Named>(nameOf, hash, plainEqual); }

int add(KeyedList<Named>& list, const std::string& name, int value = 0) {
    auto element = std::make_unique<Named>(Named{name, value});
    // The list takes the pointer when it accepts the element. After a duplicate it still belongs
    // to this function and is freed on return.
    return list.add(element);
}

TEST(KeyedList, AddFindAndDuplicatesWhateverTheHash) {
    for (KeyHash hash : {plainHash, oneBucket}) {
        KeyedList<Named> list = listOf(hash);
        EXPECT_EQ(list.find("a"), -1);
        EXPECT_EQ(list.at(0), nullptr);
        for (int i = 0; i < 300; ++i) ASSERT_EQ(add(list, "k" + std::to_string(i), i), i);
        auto twice = std::make_unique<Named>(Named{"k5", 99});
        // The key alone decides, so a different value doesn't make the element new. The later
        // check of index 5 shows that the first one stayed.
        EXPECT_EQ(list.add(twice), -1);
        ASSERT_TRUE(twice);  // left with the caller
        for (int i = 0; i < 300; ++i) EXPECT_EQ(list.find("k" + std::to_string(i)), i);
        EXPECT_EQ(list.find("k300"), -1);
        EXPECT_EQ(list.at(5)->value, 5);
    }
}

TEST(KeyedList, GrowingMovesNoElementAndRemovalsKeepTheOrder) {
    KeyedList<Named> list = listOf();
    ASSERT_EQ(add(list, "first"), 0);
    // A raw pointer kept across 100000 additions: growing may move the list's own storage but not
    // the elements.
    const Named* first = list.at(0);
    for (int i = 0; i < 100000; ++i) ASSERT_GE(add(list, std::to_string(i), i), 0);
    EXPECT_EQ(list.at(0), first);
    auto removed = list.removeAt(0);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->name, "first");
    EXPECT_EQ(list.find("first"), -1);
    // "0" was at index 1 and moves up, so the lookup has to follow the shifted positions.
    EXPECT_EQ(list.find("0"), 0);
    // Every odd value goes in one sweep; the even ones keep their order and are found again.
    EXPECT_EQ(list.removeWhere([](const Named& n, int) { return n.value % 2 == 1; }), 50000);
    ASSERT_EQ(list.count(), 50000);
    for (int i = 0; i < 50000; ++i) {
        ASSERT_EQ(list.at(i)->value, 2 * i);
        ASSERT_EQ(list.find(std::to_string(2 * i)), i);
    }
    EXPECT_EQ(list.find("1"), -1);
    // Here the position decides instead of the element: 50000 less the first 10 makes 49990.
    EXPECT_EQ(list.removeWhere([](const Named&, int index) { return index >= 10; }), 49990);
    EXPECT_EQ(list.count(), 10);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.find("0"), -1);
    // Indexes start at 0 again after clearing.
    EXPECT_EQ(add(list, "again"), 0);
}

TEST(RecordQueue, HoldsFarMoreThanAListInFirstInFirstOutOrder) {
    RecordQueue<int> queue;
    // 49140 elements, three times what a list can hold.
    constexpr int N = 3 * MaxListElements;
    for (int i = 0; i < N; ++i) ASSERT_EQ(queue.push(std::make_unique<int>(i)), 1);
    // A null element is refused and not counted, so pending stays at N.
    EXPECT_EQ(queue.push(nullptr), 0);
    EXPECT_EQ(queue.pending(), N);
    for (int i = 0; i < N; ++i) ASSERT_EQ(*queue.pop(), i);
    // Counts what was pushed over time, so emptying the queue doesn't lower it.
    EXPECT_EQ(queue.totalPushed(), N);
}

}  // namespace
}  // namespace arv
