// Trap detection: branches of a site that would lead a crawl on for ever without reaching
// anything new. Two kinds are known:
// - a path whose segments repeat (a/b/a/b/a/b/...), which relative links on a server that
//   answers every path make: a run of segments may stand SegmentRepeatLimit times in a row;
// - a series of pages each reached from the one before it whose addresses differ only in their
//   numbers (a calendar's next month, a counter in the query, a date in the path), none of which
//   led to an address of another shape: SeriesPageLimit pages of it are followed.
// A link past either limit is not followed (it keeps pointing at the web), the log says so once
// for each series, and the crawl goes on elsewhere. An entry with NoTrapDetection set is not
// watched. The link judge (crawl/links/link_judgement.h) asks the crawl's one TrapWatch about
// every new address it would follow.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace arv {

inline constexpr int SegmentRepeatLimit = 3;
inline constexpr int SeriesPageLimit = 50;

// The most times one run of path segments stands in a row in address's path (1 when none
// repeats; 0 for no segment at all). The query and fragment are not part of the path.
[[nodiscard]] int segmentRepeats(std::string_view address);

// The address with every run of digits as one '#' and without its fragment: the pages of one
// series share it.
[[nodiscard]] std::string seriesShape(std::string_view address);

class TrapWatch {
public:
    // The longest series a watch counts; a larger limit is taken as this one.
    static constexpr int MaxSeriesPlace = (1 << 23) - 1;

    explicit TrapWatch(int seriesLimit = SeriesPageLimit, int repeatLimit = SegmentRepeatLimit)
        : seriesLimit_(seriesLimit < MaxSeriesPlace ? seriesLimit : MaxSeriesPlace),
          repeatLimit_(repeatLimit) {}

    // Where the notices go (the crawl's log); null: nowhere.
    void setLog(std::FILE* log) { log_ = log; }

    // Whether the new address, linked from page, may be followed. False past a limit; the first
    // refusal of a series is logged.
    [[nodiscard]] bool allows(std::string_view page, std::string_view address);

    // page followed a new address of another shape than its own: the series it is part of led
    // somewhere, so the pages it links start counting afresh.
    void noteLedElsewhere(std::string_view page);

    // How many refusals were logged (one per series stopped).
    [[nodiscard]] int seriesStopped() const { return stopped_; }

private:
    int seriesLimit_;
    int repeatLimit_;
    std::FILE* log_ = nullptr;
    // The pages of series by a hash of their address, one word a page: where in its series each
    // stands (1: the first; 0: not known) and whether it followed an address of another shape.
    // Every address of a site can be one series' page, so the slots are plain words kept in the
    // shape of the link judge's memo (open addressing, a power of two in size, at most three
    // quarters full); a collision of hashes only shifts a count.
    std::vector<std::uint64_t> pages_;
    std::size_t pageCount_ = 0;
    std::uint64_t* findPage(std::uint64_t key);
    std::uint64_t& pageSlot(std::uint64_t key);
    std::unordered_set<std::uint64_t> reported_;  // shapes whose refusal was logged
    int stopped_ = 0;
};

}  // namespace arv
