// Wildcard patterns of the entries' include and exclude fields: "*" and "?" are the only
// metacharacters, there is no escape and no character class, and a pattern is anchored at both
// ends. Literals standing alone compare without letter case; the run of literals after a "*" is
// searched byte for byte, taking its first occurrence and never backtracking. The link acceptance
// rules call matchesAnyPattern with the address being judged.
#pragma once

#include <string_view>

namespace arv {

// True when the pattern matches the whole text. The empty pattern matches nothing.
bool wildcardMatch(std::string_view text, std::string_view pattern);

// True when one of the space-separated patterns of the list (split by the shared tokenizer of
// support/strings.h, so a pattern may be quoted to hold spaces) matches the text. Only the first
// 255 bytes of the list are used.
bool matchesAnyPattern(std::string_view text, std::string_view patternList);

}  // namespace arv
