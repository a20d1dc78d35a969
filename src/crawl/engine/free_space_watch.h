// When the crawl asks the file system for the base directory's free space again. A statfs before
// every item costs more than the fetch's own file work on a site of small files, yet the space
// shrinks only by what the crawl writes: the answer is asked again after a second, after
// IntervalBytes received since the last answer, or once the bytes received could have used up the
// room the last answer left above the minimum, whichever comes first. So the stop comes where a
// check before every item would bring it, give or take the items under way, however fast the
// disk fills.
#pragma once

#include <algorithm>
#include <cstdint>

namespace arv {

class FreeSpaceWatch {
public:
    static constexpr std::uint32_t IntervalMs = 1000;
    static constexpr std::int64_t IntervalBytes = 8 * 1024 * 1024;
    static constexpr std::int64_t UnitBytes = 1024000;  // freeDiskUnits' unit

    // Whether the space is to be asked before the next item, now (in ticks of a millisecond).
    [[nodiscard]] bool due(std::uint32_t now) const {
        return !asked_ || now - askedAt_ >= IntervalMs || written_ >= std::min(IntervalBytes, room_);
    }
    // The answer came: units free (-1 unknown) against a minimum of minimumUnits.
    void answered(std::uint32_t now, std::int64_t units, std::int64_t minimumUnits) {
        asked_ = true;
        askedAt_ = now;
        written_ = 0;
        room_ = units < 0 ? IntervalBytes : std::max<std::int64_t>(0, units - minimumUnits) * UnitBytes;
    }
    void wrote(std::int64_t bytes) {
        if (bytes > 0) written_ += bytes;
    }

private:
    bool asked_ = false;
    std::uint32_t askedAt_ = 0;
    std::int64_t written_ = 0;
    std::int64_t room_ = 0;
};

}  // namespace arv
