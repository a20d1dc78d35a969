/*
 * Works out rows by clamping them into the list, and uses the insertion rule for each new address
 * found in a text, so that new entries line up in text order behind the selected row.
 */
#include "app/core/entry_commands.h"

#include <algorithm>

#include "project/project.h"
#include "url/text_address.h"

namespace arv {

int addEntryIndex(int entryCount, int& selectedEntry) {
    if (entryCount <= 0) {
        selectedEntry = 0;
        return 0;
    }
    selectedEntry = std::clamp(selectedEntry, 0, entryCount - 1) + 1;
    return selectedEntry;
}

int selectionAfterDelete(int oldIndex, int newCount) {
    if (newCount <= 0) return 0;
    return std::clamp(oldIndex, 0, newCount - 1);
}

int addAddressesFromText(Project& project, std::string_view text, int selectedRow) {
    int selected = std::max(selectedRow, 0);
    int added = 0;
    for (const std::string& address : webAddressesInText(text)) {
        if (findEntryByUrl(project, address) >= 0) continue;
        int count = project.Entries.count();
        // selected moves along: with 3 entries and row 1 selected, the first address goes to 2 and
        // the next to 3.
        int index = addEntryIndex(count, selected);
        if (project.Entries.insertAt(index, createEntryForAddress(address)) < 0) break;  // list full
        ++added;
    }
    project.SelectedEntry = static_cast<std::int16_t>(std::max(selectedRow, 0));
    return added;
}

}  // namespace arv
