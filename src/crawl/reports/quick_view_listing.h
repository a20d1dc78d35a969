// The lines of the quick view: the stored pages of a link table (fetched, not binary), in the
// key order of their addresses, each indented by its link depth and showing its title or its address, with
// the index of its record. The desktop quick view and the CLI's `pages` list exactly these lines.
#pragma once

#include <string>
#include <vector>

namespace arv {

struct LinkTable;

enum class ListingMode : int { Addresses = 0, Titles = 1 };

// Capacity of one line (blanks and text), as the list has always shown it.
inline constexpr int QuickViewLineCapacity = 100;
inline constexpr int QuickViewIndentMax = 99;

struct QuickViewLine {
    std::string text;
    int recordIndex = -1;
};

// Two blanks per level above the first (at most QuickViewIndentMax), then the title (the address
// when the title is empty, always the address in Addresses mode) when blanks and text fit in
// QuickViewLineCapacity - 2 bytes; a longer text is left out and the line holds the blanks alone.
std::vector<QuickViewLine> quickViewLines(const LinkTable& table, ListingMode mode);

}  // namespace arv
