/*
 * Turns the selected row into a place in the entry list. The scan takes its index from
 * addEntryIndex, so pasted addresses land where a single new entry would. It then puts the
 * selection back on the caller's row.
 */
#include "app/core/entry_commands.h"

#include <algorithm>

#include "app/core/window_texts.h"
#include "platform/text_table.h"
#include "project/project.h"
#include "url/text_address.h"

namespace arv {

int addEntryIndex(int entryCount, int& selectedEntry) {
    if (entryCount <= 0) {
        selectedEntry = 0;
        return 0;
    }
    // Clamping comes first, so a stale row still gives a valid place: with 3 entries, row 7
    // becomes 2 and the new index is 3.
    selectedEntry = std::clamp(selectedEntry, 0, entryCount - 1) + 1;
    return selectedEntry;
}

int selectionAfterDelete(int oldIndex, int newCount) {
    if (newCount <= 0) return 0;
    return std::clamp(oldIndex, 0, newCount - 1);
}

AddressScan addAddressesFromText(Project& project, std::string_view text, int selectedRow) {
    int selected = std::max(selectedRow, 0);
    // Each entry goes after the one before it, so the first one's place decides them all.
    const int first = addEntryIndex(project.Entries.count(), selected);
    const AddressScan scan = addEntriesForAddresses(project, webAddressesInText(text), first);
    project.SelectedEntry = static_cast<std::int16_t>(std::max(selectedRow, 0));
    return scan;
}

std::string scanProjectFullText(const AddressScan& scan) {
    return fillPattern(text(TextScanProjectFull), {std::to_string(scan.added), std::to_string(scan.leftOut),
                                                   std::to_string(MaxListElements)});
}

}  // namespace arv
