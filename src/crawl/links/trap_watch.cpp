#include "crawl/links/trap_watch.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"

namespace arv {

namespace {

// Paths deeper than this are judged by their first segments only.
constexpr std::size_t MaxSegmentsJudged = 64;

std::string_view pathOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    std::size_t start = scheme == std::string_view::npos ? 0 : address.find('/', scheme + 3);
    if (start == std::string_view::npos) return {};
    const std::size_t end = address.find_first_of("?#", start);
    return address.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::string_view addressWithoutFragment(std::string_view address) {
    return address.substr(0, address.find('#'));
}

}  // namespace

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
    const std::string shape = seriesShape(address);
    if (shape == std::string_view(address) || address == page || seriesShape(page) != shape) return true;
    const std::uint64_t pageKey = hashOf(page);
    int place = 2;
    if (!ledElsewhere_.contains(pageKey)) {
        const auto found = place_.find(pageKey);
        place = (found == place_.end() ? 1 : found->second) + 1;
    }
    if (place > seriesLimit_) {
        if (reported_.insert(hashOf(shape)).second) {
            ++stopped_;
            logNote(log_, formatText(TextEndlessSeries, std::string(address).c_str(), seriesLimit_));
        }
        return false;
    }
    auto [it, added] = place_.emplace(hashOf(address), place);
    if (!added) it->second = std::min(it->second, place);
    return true;
}

void TrapWatch::noteLedElsewhere(std::string_view page) {
    ledElsewhere_.insert(hashOf(addressWithoutFragment(page)));
}

}  // namespace arv
