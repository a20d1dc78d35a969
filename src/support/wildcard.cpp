/*
 * Matches a text against patterns by moving one cursor through the text and one through the
 * pattern, with no recursion and no way back. The list form cuts the list, splits it with the
 * shared tokenizer and stops at the first pattern that matches. That split replaces one a caller
 * still has in progress.
 */
#include "support/wildcard.h"

#include <string>

#include "support/strings.h"

namespace arv {

namespace {
constexpr int PatternListCapacity = 255;
}

bool wildcardMatch(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return false;
    std::size_t t = 0;
    std::size_t p = 0;
    while (p < pattern.size()) {
        char c = pattern[p];
        if (c == '*') {
            if (p + 1 == pattern.size()) return true;
            std::size_t runEnd = pattern.find_first_of("*?", p + 1);
            if (runEnd == std::string_view::npos) runEnd = pattern.size();
            std::string_view run = pattern.substr(p + 1, runEnd - p - 1);
            if (run.empty()) {
                // An empty run is found only where nothing of the text is left.
                if (t < text.size()) return false;
                ++p;
                continue;
            }
            // The first occurrence, with its letter case, and it is never reconsidered.
            std::size_t at = text.find(run, t);
            if (at == std::string_view::npos) return false;
            // Continuing behind the first occurrence makes "*.gif" fail on "a.gif.gif": the run is
            // found at index 1, the text cursor moves to 5, and four characters stay unmatched.
            t = at + run.size();
            p = runEnd;
        } else if (c == '?') {
            if (t >= text.size()) return false;
            ++t;
            ++p;
        } else {
            if (t >= text.size() || foldUpper(text[t]) != foldUpper(c)) return false;
            ++t;
            ++p;
        }
    }
    return t == text.size();
}

bool matchesAnyPattern(std::string_view text, std::string_view patternList) {
    std::string list;
    // The cut comes before the split, so a pattern lying across byte 255 is tried in its shortened
    // form.
    copyMax(list, patternList, PatternListCapacity);
    for (auto pattern = nextToken(list, " "); pattern; pattern = nextToken(" ")) {
        if (wildcardMatch(text, *pattern)) return true;
    }
    return false;
}

}  // namespace arv
