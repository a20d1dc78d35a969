// What the crawl window says beyond the crawl's own texts, without the toolkit: whether the time
// remaining can be told yet, and the next step after the failures of a crawl. Called by TFKrvpp and
// its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

struct CrawlDisplay;

// The time remaining is the time so far scaled by known addresses over processed ones: while links
// still bring new addresses that says nothing. It is told once the count of known addresses has
// held still for StableMs of crawl time, and hidden again when it grows.
class RemainingEstimate {
public:
    static constexpr std::uint32_t StableMs = 5000;
    // The remaining milliseconds to show for this display, or -1 to show the elapsed time alone.
    std::int64_t update(const CrawlDisplay& display);

private:
    int known_ = -1;
    std::uint32_t since_ = 0;
};

// One line per kind of failure that has a next step (certificates, refused connections, names not
// found), each once, in that order; empty when no reason has one.
std::vector<std::string> failureNextSteps(const std::vector<std::string>& reasons);

// The text broken into lines at blanks so that each line is at most maxWidth wide as width measures
// it; a word wider than maxWidth stands on a line of its own. Lines are joined with "\n".
std::string wrapAtBlanks(std::string_view text, int maxWidth,
                         const std::function<int(std::string_view)>& width);

}  // namespace arv
