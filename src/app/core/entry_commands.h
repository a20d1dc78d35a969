// The main window's entry-list rules without the toolkit: where Add Entry inserts, which row stays
// selected after Delete Entry, and the clipboard scan that turns every new web address of a text
// into an entry. Called by the Qt main window (and its tests); the list widget only mirrors the
// project's Entries afterwards.
#pragma once

#include <string>
#include <string_view>

#include "project/project.h"

namespace arv {

// Where a new entry goes. selectedEntry holds the selected row (0 when none) and becomes the new
// entry's index: in an empty project the entry goes at selectedEntry, otherwise after it.
int addEntryIndex(int entryCount, int& selectedEntry);

// The row selected after the entry at oldIndex was removed and newCount remain: oldIndex kept
// inside 0..newCount-1, 0 when the list is empty.
int selectionAfterDelete(int oldIndex, int newCount);

// Every web address that follows a lower-case "http://" in text and that the project does not
// have yet becomes a new entry with the defaults, inserted after the selected row (selectedRow, 0
// when none) in text order. An address met twice is added once. Answers the number added and the
// number left out because the project filled up; project.SelectedEntry is left at selectedRow.
AddressScan addAddressesFromText(Project& project, std::string_view text, int selectedRow);
// What the window says after a scan that left addresses out: the two counts and the limit.
std::string scanProjectFullText(const AddressScan& scan);

}  // namespace arv
