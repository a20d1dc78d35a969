#include "html/email_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

std::vector<std::string> addressesOf(const EmailCollection& collection) {
    std::vector<std::string> out;
    for (int i = 0; i < collection.Addresses.count(); ++i) out.push_back(*collection.Addresses.at(i));
    return out;
}

std::vector<std::string> scan(std::initializer_list<std::string> pieces) {
    EmailCollection collection(true);
    for (const std::string& piece : pieces) scanForAddresses(collection, piece);
    return addressesOf(collection);
}

TEST(EmailAddressTest, Validity) {
    struct Case {
        const char* candidate;
        bool valid;
    };
    const Case cases[] = {
        {"a.b@c.example", true},
        {"a@c-d.example", true},
        {"a_b+1@c.example", true},
        {"a@c.example2", true},
        {"a@c", false},
        {"a@1c.example", false},
        {"a@c-.example", false},
        {"a@-c.example", false},
        {".a@c.example", false},
        {"a.@c.example", false},
        {"a..b@c.example", false},
        {"a@c.example.", false},
        {"a@c..example", false},
        {"@c.example", false},
        {"a@", false},
        {"a", false},
        {"a@b@c.example", false},
        {"a@c.example?subject=hi", false},
        {"a@c_d.example", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidEmailAddress(c.candidate), c.valid) << c.candidate;
}

TEST(EmailCollectionTest, FindsAddressesInPieces) {
    using List = std::vector<std::string>;
    EXPECT_EQ(scan({"Write to a.b@c.example today"}), List{"a.b@c.example"});
    EXPECT_EQ(scan({"A HREF=\"mailto:a@c.example\""}), List{"a@c.example"});
    EXPECT_EQ(scan({"Mail a@c.example."}), List{});
    EXPECT_EQ(scan({"mailto:a@c.example?subject=hi"}), List{});
    EXPECT_EQ(scan({"<a@c.example>,(b@c.example);[x@y.example]"}),
              (List{"a@c.example", "b@c.example", "x@y.example"}));
    // Case is significant, the same text is kept once, the list is in byte order.
    EXPECT_EQ(scan({"a@c.example A@C.example a@c.example", "a@c.example"}),
              (List{"A@C.example", "a@c.example"}));
    // Candidates never continue from one piece into the next.
    EXPECT_EQ(scan({"a@c.", "example"}), List{});
    // Bytes above 127 end a candidate.
    EXPECT_EQ(scan({"\xE9"
                    "a@c.example\xE9"}),
              List{"a@c.example"});
}

TEST(EmailCollectionTest, LongCandidateIsCutAndItsEndingCharacterSkipped) {
    // 255 candidate characters, then "b": the "b" ends the candidate and starts nothing, so
    // the next candidate is "@c.example" (invalid) rather than "b@c.example".
    std::string local(255, 'a');
    EXPECT_EQ(scan({local + "b@c.example"}), std::vector<std::string>{});
    std::string candidate(240, 'a');
    candidate += "@c.example";  // 250 characters
    EXPECT_EQ(scan({candidate}), std::vector<std::string>{candidate});
}

TEST(EmailCollectionTest, DisabledCollectionCollectsNothing) {
    EmailCollection collection;
    scanForAddresses(collection, "a@c.example");
    EXPECT_EQ(collection.Found, 0);
    EXPECT_EQ(collection.Addresses.count(), 0);
}

TEST(EmailCollectionTest, StopsAtTheLimit) {
    EmailCollection collection(true);
    collection.Limit = 3;  // the crawl's limit is 10000; a small one shows the rule
    scanForAddresses(collection, "a@c.example b@c.example a@c.example c@c.example d@c.example");
    EXPECT_EQ(collection.Found, 3);
    EXPECT_EQ(addressesOf(collection),
              (std::vector<std::string>{"a@c.example", "b@c.example", "c@c.example"}));
    EXPECT_EQ(EmailCollection(true).Limit, 10000);
}

}  // namespace
}  // namespace arv
