// The LinkTable, a crawl's memory of a project: every address it decided to fetch (records,
// keyed by the normalised address), the local names already given (the registry) and the
// redirections met (aliases, keyed by the address redirected to). All three are keyed lists with
// a hash index and no fixed ceiling. Addresses compare with the letter case of scheme and host
// ignored and that of the rest kept (servers tell "A.htm" from "a.htm"); local names compare
// without letter case, so a copy stays whole on a disk that ignores it. Saved beside the stored
// site as the ".b3" file, in key order. Naming and layout of stored files are in crawl/store/local_naming.h
// and crawl/store/storage_layout.h; the crawl, the link rewriting and the quick view use this table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crawl/store/link_record.h"
#include "support/keyed_list.h"

namespace arv {

class CrawlJournal;

// The most elements of one list the designed file form holds; a table with more is saved in the
// versioned form with 32-bit counts.
inline constexpr int LinkTableDesignedListLimit = 16380;
// The count that stands in the first list's place in the versioned form (a count no reader of
// the designed form accepts), followed by the form's version.
inline constexpr std::int16_t LinkTableVersionedMarker = -1;
inline constexpr std::int16_t LinkTableVersion = 2;
// 0x1A and the 19 signature letters: the first 20 bytes of a ".b3" file.
inline constexpr std::string_view LinkTableSignature{"\x1AQTV418RD7WELNPK5062", 20};

struct LinkTable {
    LinkTable();
    LinkTable(LinkTable&&) = default;
    LinkTable& operator=(LinkTable&&) = default;

    // The texts of the records and of the local-name entries of both name lists (support/text_arena.h).
    // First, so that it outlives the lists that point into it.
    TextArena Texts;
    KeyedList<LinkRecord> Records;         // key address()
    KeyedList<LocalNameEntry> LocalNames;  // key localName()
    KeyedList<AddressAlias> Aliases;       // key RedirectedAddress
    // Told of every record, local name and alias added (crawl/store/crawl_journal.h); not owned.
    CrawlJournal* Journal = nullptr;
    // The names in use in each folder of a layout with site folders, keyed "folder/name"; never
    // saved, rebuilt from the records when a crawl starts (crawl/store/local_naming.h,
    // useFolderNames). FolderMode is -1 while names are unique in the whole project.
    KeyedList<LocalNameEntry> FolderNames;
    int FolderMode = -1;
};

// Whether two address keys name one address: ASCII letter case is ignored in the scheme and the
// host, kept in user name, password, path, query and fragment.
[[nodiscard]] bool sameAddressKey(std::string_view a, std::string_view b);
// The order of keys in the file and the quick view: without ASCII letter case first (the order
// of tables written before case mattered), letter case deciding between keys equal so.
[[nodiscard]] int compareAddressKeys(std::string_view a, std::string_view b);
// Indexes of table.Records in key order.
[[nodiscard]] std::vector<int> recordsInKeyOrder(const LinkTable& table);

// The key form of an address: cut at its first "#", a path that is exactly "/" dropped, at most
// MaxRecordAddress bytes.
std::string normaliseAddress(std::string_view address);

// normaliseAddress as a view: into the address itself unless a user name or a root path had to
// go (then into storage). For a look-up and an addition of one address with one normalisation.
[[nodiscard]] std::string_view addressKeyView(std::string_view address, std::string& storage);
// addRecord of an address already in key form (normaliseAddress, addressKeyView).
LinkRecord* addRecordByKey(LinkTable& table, std::string_view key, std::string_view localName);

// The record of the address; an address already present answers its existing record. A new
// record holds the normalised address, the local name (cut at MaxRecordLocalName), FirstSeen =
// now, Scheduled set. Null only when the table cannot name one more record.
LinkRecord* addRecord(LinkTable& table, std::string_view address, std::string_view localName);

// Index in table.Records of the record of the normalised address, or -1.
[[nodiscard]] int findRecord(const LinkTable& table, std::string_view address);
// findRecord, and when that misses, the record of the requested address of an alias whose key
// is the address itself (not normalised). The lookup every caller uses. Index or -1.
[[nodiscard]] int resolveRecord(const LinkTable& table, std::string_view address);
// resolveRecord as a pointer: null when missing.
[[nodiscard]] LinkRecord* lookupRecord(const LinkTable& table, std::string_view address);

// Stores the pair unless the redirected address is already a key (the first pair wins).
// True when stored.
bool addAlias(LinkTable& table, std::string_view redirectedAddress, std::string_view requestedAddress);
[[nodiscard]] const AddressAlias* findAlias(const LinkTable& table, std::string_view address);

[[nodiscard]] LocalNameEntry* findLocalName(const LinkTable& table, std::string_view name);
// Adds the name with counter 0; null when it is present already (in any letter case).
LocalNameEntry* registerLocalName(LinkTable& table, std::string_view name);

void setAllScheduled(LinkTable& table, bool value);
void setAllRemovalCandidates(LinkTable& table, bool value);
[[nodiscard]] int countRemovalCandidates(const LinkTable& table, bool value);

// The project file's name without directory and extension ("news" of "/x/news.krv").
std::string projectFileStem(std::string_view projectFilePath);
// The base directory, "/" unless it ends with one, the project file's stem, ".b3".
std::string linkTablePath(std::string_view projectFilePath, std::string_view baseDirectory);

// 1 when the file was written and renamed into place, 0 otherwise (the old file then stays).
// While every list fits LinkTableDesignedListLimit the file has the designed form; beyond, the
// versioned form.
[[nodiscard]] int saveLinkTable(const LinkTable& table, const std::string& path);
// 1 when the file was opened, its signature matched and the three lists were read whole, in
// either form (the table then holds exactly the file's lists); 0 otherwise, and the table is left
// as it was. Elements are added by key, so a damaged file can never leave one key twice (such
// extra elements are dropped). A record's local name missing from the
// registry is registered, so that no later name can take its file.
[[nodiscard]] int loadLinkTable(LinkTable& table, const std::string& path);

}  // namespace arv
