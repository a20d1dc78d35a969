/*
 * Judges whether a link runs into an endless branch, from its path and from where the linking page
 * stands in a series. allows first refuses paths with too many repeats, then, if page and address
 * share a shape, gives the address a place one above the page's. Places live in a hash table of
 * one word a page, where noteLedElsewhere sets the bit that restarts the count. A page's place has
 * to be recorded before its links are judged, or they count from a first page.
 */
#include "crawl/links/trap_watch.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "support/byte_hash.h"

namespace arv {

namespace {

// Paths deeper than this are judged by their first segments only.
constexpr std::size_t MaxSegmentsJudged = 64;

// An address without "://" is taken as a path from its first character; one with a host but no
// slash after it has no path.
std::string_view pathOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    std::size_t start = scheme == std::string_view::npos ? 0 : address.find('/', scheme + 3);
    if (start == std::string_view::npos) return {};
    const std::size_t end = address.find_first_of("?#", start);
    return address.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::uint64_t hashOf(std::string_view text) { return hashBytes(text); }

// A page's slot: the top 40 bits of its address's hash, a bit for "led elsewhere" and its place
// in the low 23 bits. A slot in use is never 0: it holds a place or the bit.
constexpr std::uint64_t PageKeyBits = ~std::uint64_t{0} << 24;
constexpr std::uint64_t LedElsewhereBit = std::uint64_t{1} << 23;
constexpr std::uint64_t PlaceBits = LedElsewhereBit - 1;
constexpr std::size_t FirstPageSlots = 64;

// The key bits of an address's hash; bits all 0 (one hash in 2^40) would read as an empty slot
// and stand for the key 1 instead.
std::uint64_t pageKeyOf(std::uint64_t hash) {
    const std::uint64_t key = hash & PageKeyBits;
    return key != 0 ? key : std::uint64_t{1} << 24;
}

std::string_view addressWithoutFragment(std::string_view address) {
    return address.substr(0, address.find('#'));
}

}  // namespace

// Tries every run length from every start, which the cap on segments keeps affordable. For
// a/b/a/b/a/b, length 2 from start 0 matches at 2 and at 4, so the answer is 3. Empty segments are
// dropped, so a//a counts as a twice in a row.
int segmentRepeats(std::string_view address) {
    std::vector<std::string_view> segments;
    std::string_view path = pathOf(address);
    while (!path.empty() && segments.size() < MaxSegmentsJudged) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (!segment.empty()) segments.push_back(segment);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    const std::size_t n = segments.size();
    if (n == 0) return 0;
    int most = 1;
    for (std::size_t length = 1; length * 2 <= n; ++length) {
        for (std::size_t start = 0; start + length * 2 <= n; ++start) {
            int times = 1;
            std::size_t next = start + length;
            while (next + length <= n &&
                   std::equal(segments.begin() + static_cast<std::ptrdiff_t>(start),
                              segments.begin() + static_cast<std::ptrdiff_t>(start + length),
                              segments.begin() + static_cast<std::ptrdiff_t>(next))) {
                ++times;
                next += length;
            }
            most = std::max(most, times);
        }
    }
    return most;
}

// "/2024/05/p7" becomes "/#/#/p#": only the first digit of a run writes the mark, so 9 and 10 give
// one shape.
std::string seriesShape(std::string_view address) {
    address = addressWithoutFragment(address);
    std::string shape;
    shape.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        const bool digit = address[i] >= '0' && address[i] <= '9';
        if (!digit) {
            shape.push_back(address[i]);
        } else if (i == 0 || address[i - 1] < '0' || address[i - 1] > '9') {
            shape.push_back('#');
        }
    }
    return shape;
}

bool TrapWatch::allows(std::string_view page, std::string_view address) {
    address = addressWithoutFragment(address);
    page = addressWithoutFragment(page);
    if (segmentRepeats(address) > repeatLimit_) {
        const std::string shape = seriesShape(address);
        if (reported_.insert(hashOf(shape)).second) {
            ++stopped_;
            logNote(log_, formatText(TextEndlessSeries, std::string(address).c_str(), repeatLimit_));
        }
        return false;
    }
    // The fragment is gone, so a shape equal to its address means there are no digits to count by.
    // Such links, links to the page itself and links between shapes pass without being recorded.
    const std::string shape = seriesShape(address);
    if (shape == std::string_view(address) || address == page || seriesShape(page) != shape) return true;
    // A page not in the table, or one that led elsewhere, counts as the first of its series, so
    // its link is the second. With a limit of 50, a link from the page at place 50 would be 51 and
    // is refused.
    int place = 2;
    if (const std::uint64_t* found = findPage(hashOf(page)); found && !(*found & LedElsewhereBit))
        place = static_cast<int>(std::max<std::uint64_t>(*found & PlaceBits, 1)) + 1;
    if (place > seriesLimit_) {
        if (reported_.insert(hashOf(shape)).second) {
            ++stopped_;
            logNote(log_, formatText(TextEndlessSeries, std::string(address).c_str(), seriesLimit_));
        }
        return false;
    }
    // The lowest place wins: an address recorded at 7 and reached again at 3 becomes 3. The place
    // is within seriesLimit_ here, so it fits below the bit, which is kept.
    std::uint64_t& slot = pageSlot(hashOf(address));
    const std::uint64_t known = slot & PlaceBits;
    if (known == 0 || known > static_cast<std::uint64_t>(place))
        slot = (slot & ~PlaceBits) | static_cast<std::uint64_t>(place);
    return true;
}

void TrapWatch::noteLedElsewhere(std::string_view page) {
    pageSlot(hashOf(addressWithoutFragment(page))) |= LedElsewhereBit;
}

// The probe ends because the table always keeps empty slots. The pointer holds only until pageSlot
// next grows the table.
std::uint64_t* TrapWatch::findPage(std::uint64_t key) {
    if (pages_.empty()) return nullptr;
    key = pageKeyOf(key);
    const std::size_t mask = pages_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(key >> 24) & mask;; i = (i + 1) & mask) {
        if (pages_[i] == 0) return nullptr;
        if ((pages_[i] & PageKeyBits) == key) return &pages_[i];
    }
}

// The page's slot, a new one holding only the key when the page is not known yet.
std::uint64_t& TrapWatch::pageSlot(std::uint64_t key) {
    if (std::uint64_t* found = findPage(key)) return *found;
    // Growth comes before the insert: with 64 slots, the 49th page doubles them to 128. Each old
    // word is placed again by its own key bits, so the full hashes are not needed, and references
    // handed out earlier become invalid.
    if ((pageCount_ + 1) * 4 > pages_.size() * 3) {
        std::vector<std::uint64_t> old(pages_.empty() ? FirstPageSlots : pages_.size() * 2, 0);
        old.swap(pages_);
        const std::size_t mask = pages_.size() - 1;
        for (const std::uint64_t slot : old) {
            if (slot == 0) continue;
            std::size_t i = static_cast<std::size_t>(slot >> 24) & mask;
            while (pages_[i] != 0) i = (i + 1) & mask;
            pages_[i] = slot;
        }
    }
    key = pageKeyOf(key);
    const std::size_t mask = pages_.size() - 1;
    std::size_t i = static_cast<std::size_t>(key >> 24) & mask;
    while (pages_[i] != 0) i = (i + 1) & mask;
    ++pageCount_;
    pages_[i] = key;
    return pages_[i];
}

}  // namespace arv
