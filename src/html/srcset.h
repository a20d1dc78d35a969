// The image candidates of a srcset value ("a.png 1x, b.png 2x" or "s.jpg 480w, l.jpg 1080w"):
// where each candidate's address lies in the value, so that each can be rewritten in place with
// its descriptors and separators kept as they were. Not a judge of the addresses; used by the
// link rewriting for IMG and SOURCE.
#pragma once

#include <cstddef>
#include <string_view>

namespace arv {

struct SrcsetCandidate {
    std::size_t offset = 0;  // the address's place in the value
    std::size_t length = 0;
};

// The next candidate's address at or after position; false when there is none. position moves
// to the end of the candidate (its descriptors included).
[[nodiscard]] bool nextSrcsetCandidate(std::string_view value, std::size_t& position, SrcsetCandidate& found);

}  // namespace arv
