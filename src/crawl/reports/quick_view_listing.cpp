#include "crawl/reports/quick_view_listing.h"

#include <algorithm>

#include "crawl/store/link_table.h"
#include "support/strings.h"

namespace arv {

std::vector<QuickViewLine> quickViewLines(const LinkTable& table, ListingMode mode) {
    std::vector<QuickViewLine> lines;
    // In key order, as the file keeps them: the table itself holds them in the order they came.
    for (int i : recordsInKeyOrder(table)) {
        const LinkRecord* record = table.Records.at(i);
        if (record == nullptr || record->Status != StatusFetched || record->Binary) continue;
        int blanks = record->Level < 2 ? 0 : std::min(2 * (record->Level - 1), QuickViewIndentMax);
        std::string line(static_cast<std::size_t>(blanks), ' ');
        const std::string_view shown =
            mode == ListingMode::Titles && !record->title().empty() ? record->title() : record->address();
        appendWhole(line, shown, QuickViewLineCapacity);
        lines.push_back(QuickViewLine{std::move(line), i});
    }
    return lines;
}

}  // namespace arv
