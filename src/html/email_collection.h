// E-mail address extraction: cuts each piece of a page (a text run or a tag text) into candidates,
// keeps those of the form local-part@domain (dot-separated atoms; at least two labels), and
// collects the new ones, letter case significant, up to a limit per crawl.
// Does not write the list (crawl reports save it) and never joins candidates across pieces.
// Called by the page pass; the crawl creates one collection per run.
#pragma once

#include <string_view>

#include "support/record_list.h"

namespace arv {

inline constexpr int EmailCandidateMax = 255;
inline constexpr int EmailLimit = 10000;

struct EmailCollection {
    EmailCollection();
    explicit EmailCollection(bool enabled);

    bool Enabled = false;
    int Found = 0;
    int Limit = EmailLimit;
    SortedStringList Addresses;  // byte order, case significant
};

// Adds the valid new addresses of the piece; does nothing when the collection is disabled.
void scanForAddresses(EmailCollection& collection, std::string_view piece);
bool isValidEmailAddress(std::string_view candidate);

}  // namespace arv
