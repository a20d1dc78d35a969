// The LinkTable, a crawl's memory of a project: every address it decided to fetch (records,
// keyed by the normalised address), the local names already given (the registry) and the
// redirections met (aliases, keyed by the address redirected to). All three are sorted lists
// searched by bisection and compared without ASCII letter case. Saved beside the stored site as
// the ".b3" file. Naming and layout of stored files are in crawl/local_naming.h and
// crawl/storage_layout.h; the crawl, the link rewriting and the quick view use this table.
#pragma once

#include <string>
#include <string_view>

#include "crawl/link_record.h"
#include "support/record_list.h"

namespace arv {

inline constexpr int LinkTableInitialCapacity = 20;
inline constexpr int LinkTableGrowBy = 10;
// 0x1A and the 19 signature letters: the first 20 bytes of a ".b3" file.
inline constexpr std::string_view LinkTableSignature{"\x1AQTV418RD7WELNPK5062", 20};

struct LinkTable {
    LinkTable();
    LinkTable(LinkTable&&) = default;
    LinkTable& operator=(LinkTable&&) = default;

    SortedRecordList<LinkRecord> Records;         // key Address
    SortedRecordList<LocalNameEntry> LocalNames;  // key LocalName
    SortedRecordList<AddressAlias> Aliases;       // key RedirectedAddress
};

// The key form of an address: cut at its first "#", a path that is exactly "/" dropped, at most
// MaxRecordAddress bytes.
std::string normaliseAddress(std::string_view address);

// The record of the address; an address already present answers its existing record. A new
// record holds the normalised address, the local name (cut at MaxRecordLocalName), FirstSeen =
// now, Scheduled set. Null only when the table is full.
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
// Adds the name with counter 0; null when it is present already or the registry is full.
LocalNameEntry* registerLocalName(LinkTable& table, std::string_view name);

void setAllScheduled(LinkTable& table, bool value);
void setAllRemovalCandidates(LinkTable& table, bool value);
[[nodiscard]] int countRemovalCandidates(const LinkTable& table, bool value);

// The project file's name without directory and extension ("news" of "/x/news.krv").
std::string projectFileStem(std::string_view projectFilePath);
// The base directory, "/" unless it ends with one, the project file's stem, ".b3".
std::string linkTablePath(std::string_view projectFilePath, std::string_view baseDirectory);

// 1 when the file was written and renamed into place, 0 otherwise (the old file then stays).
[[nodiscard]] int saveLinkTable(const LinkTable& table, const std::string& path);
// 1 when the file was opened, its signature matched and the three lists were read whole (the
// table then holds exactly the file's lists); 0 otherwise, and the table is left as it was.
// Elements are inserted by key, so a damaged file can never leave a list out of order or holding
// one key twice (such extra elements are dropped). A record's local name missing from the
// registry is registered, so that no later name can take its file.
[[nodiscard]] int loadLinkTable(LinkTable& table, const std::string& path);

}  // namespace arv
