#include "html/srcset.h"

namespace arv {

namespace {

bool isSrcsetBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

bool nextSrcsetCandidate(std::string_view value, std::size_t& position, SrcsetCandidate& found) {
    const std::size_t n = value.size();
    std::size_t i = position;
    // Blanks and commas between candidates.
    while (i < n && (isSrcsetBlank(value[i]) || value[i] == ',')) ++i;
    if (i >= n) {
        position = n;
        return false;
    }
    const std::size_t start = i;
    while (i < n && !isSrcsetBlank(value[i])) ++i;
    std::size_t end = i;
    // An address that ends in commas ends the candidate there, without descriptors.
    if (value[end - 1] == ',') {
        while (end > start && value[end - 1] == ',') --end;
        found.offset = start;
        found.length = end - start;
        position = i;
        if (found.length == 0) return nextSrcsetCandidate(value, position, found);
        return true;
    }
    // The descriptors run to the next comma outside parentheses.
    int depth = 0;
    while (i < n) {
        const char c = value[i];
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (c == ',' && depth == 0)
            break;
        ++i;
    }
    found.offset = start;
    found.length = end - start;
    position = i;
    return true;
}

}  // namespace arv
