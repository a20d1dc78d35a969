#include "html/srcset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

using Found = std::vector<std::string>;

TEST(Srcset, EveryCandidateWithItsDescriptorsKept) {
    struct Case {
        const char* value;
        Found addresses;
    };
    const Case cases[] = {
        {"a.png", {"a.png"}},
        {"a.png 1x, b.png 2x", {"a.png", "b.png"}},
        {"  s.jpg 480w,\n l.jpg 1080w  ", {"s.jpg", "l.jpg"}},
        {"a.png, b.png 2x", {"a.png", "b.png"}},
        {"a.png,b.png 2x", {"a.png,b.png"}},    // a comma within an address belongs to it
        {"a.png, b.png,", {"a.png", "b.png"}},  // commas that end an address do not
        {"a.png 1x,, b.png", {"a.png", "b.png"}},
        {"data:image/png;base64,AA 1x", {"data:image/png;base64,AA"}},  // a comma inside an address
        {"a.png (x, y) 1x, b.png", {"a.png", "b.png"}},                 // a comma in parentheses
        {"", {}},
        {" , ,", {}},
    };
    for (const Case& c : cases) {
        Found found;
        std::size_t position = 0;
        SrcsetCandidate candidate;
        const std::string_view value = c.value;
        for (int guard = 0; guard < 20 && nextSrcsetCandidate(value, position, candidate); ++guard)
            found.emplace_back(value.substr(candidate.offset, candidate.length));
        EXPECT_EQ(found, c.addresses) << c.value;
    }
}

}  // namespace
}  // namespace arv
