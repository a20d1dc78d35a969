#include "crawl/store/link_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crawl/store/crawl_journal.h"
#include "support/byte_hash.h"
#include "support/paths.h"
#include "support/strings.h"
#include "url/address_parser.h"
#include "url/url_parts.h"

namespace arv {

namespace {

unsigned char foldKeyByte(unsigned char c) {
    return static_cast<unsigned>(c - 'a') < 26u ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The order of compareNoCase (ASCII letters folded to upper case, bytes beyond the end of the
// shorter text taken as 0), kept inline: the file's order is built from many of these comparisons
// on addresses that share long prefixes.
int compareFolded(std::string_view a, std::string_view b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = 0;
    // Equal stretches are skipped eight bytes at a time, and within the first eight that differ
    // straight to the first differing byte.
    for (; i + 8 <= common; i += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        if (u != v) {
            if constexpr (std::endian::native == std::endian::little)
                i += static_cast<std::size_t>(std::countr_zero(u ^ v)) / 8;
            break;
        }
    }
    for (; i < common; ++i) {
        if (x[i] == y[i]) continue;
        const int d = foldKeyByte(x[i]) - foldKeyByte(y[i]);
        if (d != 0) return d;
    }
    for (std::size_t k = common; k < a.size(); ++k)
        if (x[k] != 0) return foldKeyByte(x[k]);
    for (std::size_t k = common; k < b.size(); ++k)
        if (y[k] != 0) return -foldKeyByte(y[k]);
    return 0;
}

// Where letter case does not count in an address key: [0, schemeEnd) and [hostStart, hostEnd).
// A key without "://" after its scheme has no host; then only the scheme folds.
struct FoldedSpans {
    std::size_t schemeEnd = 0;
    std::size_t hostStart = 0;
    std::size_t hostEnd = 0;
};

// The first index from `from` on holding one of the bytes that end a scheme or an authority, or
// the size. A plain loop: every look-up passes here.
std::size_t findDelimiter(std::string_view key, std::size_t from, bool colonToo) {
    for (std::size_t i = from; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '/' || c == '?' || c == '#' || (colonToo && c == ':')) return i;
    }
    return key.size();
}

FoldedSpans foldedSpans(std::string_view key) {
    FoldedSpans spans;
    const std::size_t colon = findDelimiter(key, 0, true);
    if (colon == key.size() || key[colon] != ':') return spans;
    spans.schemeEnd = colon;
    if (key.substr(colon + 1, 2) != "//") return spans;
    const std::size_t authority = colon + 3;
    const std::size_t end = findDelimiter(key, authority, false);
    // A user name and password keep their letter case; only what follows the last "@" is the host.
    spans.hostStart = authority;
    for (std::size_t i = authority; i < end; ++i)
        if (key[i] == '@') spans.hostStart = i + 1;
    spans.hostEnd = end;
    return spans;
}

// The eight bytes with their ASCII lower-case letters made upper case, all at once: a byte is
// a lower-case letter when its low seven bits reach 'a' but not past 'z' and its top bit is clear.
std::uint64_t foldWord(std::uint64_t v) {
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Tops = 0x8080808080808080ull;
    const std::uint64_t low = v & ~Tops;
    const std::uint64_t fromA = low + Ones * (0x80 - 'a');
    const std::uint64_t pastZ = low + Ones * (0x80 - 'z' - 1);
    const std::uint64_t lower = (fromA & ~pastZ) & ~v & Tops;
    return v ^ (lower >> 2);
}

std::uint64_t hashFolded(std::uint64_t h, const unsigned char* p, std::size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = byteHashMix(h, foldWord(v));
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) tail |= static_cast<std::uint64_t>(foldKeyByte(p[i])) << (8 * i);
    return byteHashMix(h, tail ^ (static_cast<std::uint64_t>(n) << 56));
}

std::uint64_t hashAddressKey(std::string_view key) {
    const auto* p = reinterpret_cast<const unsigned char*>(key.data());
    const FoldedSpans spans = foldedSpans(key);
    std::uint64_t h = ByteHashSeed;
    h = hashFolded(h, p, spans.schemeEnd);
    if (spans.hostEnd > 0) {
        h = byteHashRaw(h, p + spans.schemeEnd, spans.hostStart - spans.schemeEnd);
        h = hashFolded(h, p + spans.hostStart, spans.hostEnd - spans.hostStart);
    }
    const std::size_t rest = spans.hostEnd > 0 ? spans.hostEnd : spans.schemeEnd;
    return byteHashFinish(byteHashRaw(h, p + rest, key.size() - rest));
}

std::uint64_t hashFoldedKey(std::string_view key) {
    return byteHashFinish(
        hashFolded(ByteHashSeed, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
}

bool equalFoldedKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compareFolded(a, b) == 0;
}

std::string_view recordKey(const LinkRecord& r) { return r.address(); }
std::string_view nameKey(const LocalNameEntry& e) { return e.localName(); }
std::string_view aliasKey(const AddressAlias& a) { return a.RedirectedAddress; }

}  // namespace

bool sameAddressKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    // Keys that differ only in letters split alike, so the spans of one serve both.
    const FoldedSpans spans = foldedSpans(a);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const bool folds = i < spans.schemeEnd || (i >= spans.hostStart && i < spans.hostEnd);
        if (!folds ||
            foldKeyByte(static_cast<unsigned char>(a[i])) != foldKeyByte(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int compareAddressKeys(std::string_view a, std::string_view b) {
    const int folded = compareFolded(a, b);
    if (folded != 0) return folded;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Equal without letter case, so both split alike: scheme and host compare folded, the rest as
    // bytes. Keys that name one address compare equal.
    const FoldedSpans spans = foldedSpans(a);
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (i < spans.schemeEnd || (i >= spans.hostStart && i < spans.hostEnd)) {
            x = foldKeyByte(x);
            y = foldKeyByte(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::vector<int> recordsInKeyOrder(const LinkTable& table) {
    std::vector<int> order(static_cast<std::size_t>(table.Records.count()));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&table](int x, int y) {
        return compareAddressKeys(table.Records.at(x)->address(), table.Records.at(y)->address()) < 0;
    });
    return order;
}

LinkTable::LinkTable()
    : Records(recordKey, hashAddressKey, sameAddressKey),
      LocalNames(nameKey, hashFoldedKey, equalFoldedKey),
      Aliases(aliasKey, hashAddressKey, sameAddressKey),
      FolderNames(nameKey, hashFoldedKey, equalFoldedKey) {}

namespace {

// A path that is exactly "/" ends at the end of the address or at ";" or "?": without such a
// "/" the split of dropRootPath can be skipped (every lookup passes here).
bool mayHaveRootPath(std::string_view key) {
    for (std::size_t i = key.find('/'); i != std::string_view::npos; i = key.find('/', i + 1)) {
        if (i + 1 == key.size() || key[i + 1] == ';' || key[i + 1] == '?') return true;
    }
    return false;
}

// The key of the address, a view into the address itself unless a root path had to be dropped
// (then into storage): lookups do not allocate.
std::string_view normalisedKey(std::string_view address, std::string& storage) {
    const std::size_t mark = address.find('#');
    std::string_view key = mark == std::string_view::npos ? address : address.substr(0, mark);
    // A userinfo is never part of a key, so no password reaches the table.
    if (key.find('@') != std::string_view::npos && hasUserinfo(key)) {
        storage = withoutUserinfo(key);
        key = storage;
    }
    if (mayHaveRootPath(key)) {
        std::string dropped(key);
        dropRootPath(dropped);
        storage.swap(dropped);
        key = storage;
    }
    // Keys are cut where a stored address is cut, so that a lookup finds what was added.
    return key.substr(0, std::min<std::size_t>(key.size(), MaxRecordAddress));
}

}  // namespace

std::string normaliseAddress(std::string_view address) {
    std::string storage;
    return std::string(normalisedKey(address, storage));
}

int findRecord(const LinkTable& table, std::string_view address) {
    std::string storage;
    return table.Records.find(normalisedKey(address, storage));
}

int resolveRecord(const LinkTable& table, std::string_view address) {
    const int index = findRecord(table, address);
    if (index >= 0) return index;
    const AddressAlias* alias = findAlias(table, address);
    return alias ? findRecord(table, alias->RequestedAddress) : -1;
}

LinkRecord* lookupRecord(const LinkTable& table, std::string_view address) {
    return table.Records.at(resolveRecord(table, address));
}

std::string_view addressKeyView(std::string_view address, std::string& storage) {
    return normalisedKey(address, storage);
}

LinkRecord* addRecord(LinkTable& table, std::string_view address, std::string_view localName) {
    std::string storage;
    return addRecordByKey(table, normalisedKey(address, storage), localName);
}

LinkRecord* addRecordByKey(LinkTable& table, std::string_view key, std::string_view localName) {
    // Two entries of one project may share a start address: the second gets the first's record.
    // Looked for first, so that the arena keeps no texts of a record that is never added.
    if (LinkRecord* present = table.Records.at(table.Records.find(key))) return present;
    auto record = std::make_unique<LinkRecord>();
    record->setAddress(table.Texts, key);
    localName = localName.substr(0, MaxRecordLocalName);
    // The name was mostly registered just before: the record then shares the registry's bytes.
    const LocalNameEntry* entry = localName.empty() ? nullptr : findLocalName(table, localName);
    if (entry && entry->localName() == localName)
        record->shareLocalName(entry->localNameText());
    else
        record->setLocalName(table.Texts, localName);
    record->FirstSeen = nowLocal();
    record->Scheduled = true;
    record->RemovalCandidate = false;
    const int index = table.Records.add(record);
    // Null only when the table cannot name one more record.
    if (index < 0) return nullptr;
    LinkRecord* added = table.Records.at(index);
    if (table.Journal) table.Journal->noteRecord(*added);
    return added;
}

bool addAlias(LinkTable& table, std::string_view redirectedAddress, std::string_view requestedAddress) {
    auto alias = std::make_unique<AddressAlias>();
    copyMax(alias->RedirectedAddress, withoutUserinfo(redirectedAddress), MaxAliasAddress);
    copyMax(alias->RequestedAddress, withoutUserinfo(requestedAddress), MaxAliasAddress);
    const int index = table.Aliases.add(alias);
    if (index >= 0 && table.Journal) table.Journal->noteAlias(*table.Aliases.at(index));
    return index >= 0;
}

const AddressAlias* findAlias(const LinkTable& table, std::string_view address) {
    if (table.Aliases.count() == 0) return nullptr;
    return table.Aliases.at(table.Aliases.find(address));
}

LocalNameEntry* findLocalName(const LinkTable& table, std::string_view name) {
    return table.LocalNames.at(table.LocalNames.find(name));
}

LocalNameEntry* registerLocalName(LinkTable& table, std::string_view name) {
    auto entry = std::make_unique<LocalNameEntry>();
    entry->setLocalName(table.Texts,
                        name.substr(0, std::min<std::size_t>(name.size(), MaxRegistryLocalName)));
    const int index = table.LocalNames.add(entry);
    LocalNameEntry* added = index >= 0 ? table.LocalNames.at(index) : nullptr;
    if (added && table.Journal) table.Journal->noteLocalName(*added);
    return added;
}

void setAllScheduled(LinkTable& table, bool value) {
    for (LinkRecord& record : table.Records) record.Scheduled = value;
}

void setAllRemovalCandidates(LinkTable& table, bool value) {
    for (LinkRecord& record : table.Records) record.RemovalCandidate = value;
}

int countRemovalCandidates(const LinkTable& table, bool value) {
    int n = 0;
    for (const LinkRecord& record : table.Records) n += record.RemovalCandidate == value ? 1 : 0;
    return n;
}

std::string projectFileStem(std::string_view projectFilePath) {
    const std::size_t slash = projectFilePath.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? projectFilePath : projectFilePath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::string linkTablePath(std::string_view projectFilePath, std::string_view baseDirectory) {
    std::string path(baseDirectory);
    if (!path.empty() && path.back() != '/') path += '/';
    path += projectFileStem(projectFilePath);
    path += ".b3";
    return path;
}

namespace {

template <class T, class Write>
void writeElements(RecordFileStream& stream, const KeyedList<T>& list, Write write) {
    for (const T& element : list) write(stream, element);
}

bool fitsDesignedForm(const LinkTable& table) {
    return table.Records.count() <= LinkTableDesignedListLimit &&
           table.LocalNames.count() <= LinkTableDesignedListLimit &&
           table.Aliases.count() <= LinkTableDesignedListLimit;
}

}  // namespace

int saveLinkTable(const LinkTable& table, const std::string& path) {
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Write, LinkAtPath::Replace);
    if (!stream) return 0;
    stream->writeSignature(LinkTableSignature);
    if (fitsDesignedForm(table)) {
        // The designed form: 16-bit counts, records in key order.
        stream->writeInt16(static_cast<std::int16_t>(table.Records.count()));
        for (int index : recordsInKeyOrder(table)) writeLinkRecord(*stream, *table.Records.at(index));
        std::vector<const LocalNameEntry*> names;
        for (const LocalNameEntry& entry : table.LocalNames) names.push_back(&entry);
        std::sort(names.begin(), names.end(), [](const LocalNameEntry* x, const LocalNameEntry* y) {
            return compareFolded(x->localName(), y->localName()) < 0;
        });
        stream->writeInt16(static_cast<std::int16_t>(names.size()));
        for (const LocalNameEntry* entry : names) writeLocalNameEntry(*stream, *entry);
        std::vector<const AddressAlias*> aliases;
        for (const AddressAlias& alias : table.Aliases) aliases.push_back(&alias);
        std::sort(aliases.begin(), aliases.end(), [](const AddressAlias* x, const AddressAlias* y) {
            return compareAddressKeys(x->RedirectedAddress, y->RedirectedAddress) < 0;
        });
        stream->writeInt16(static_cast<std::int16_t>(aliases.size()));
        for (const AddressAlias* alias : aliases) writeAddressAlias(*stream, *alias);
    } else {
        // The versioned form: a marker and the version where the designed form has its first
        // count, then 32-bit counts, each list in the order it was made (no sort of a million keys).
        stream->writeInt16(LinkTableVersionedMarker);
        stream->writeInt16(LinkTableVersion);
        stream->writeInt32(table.Records.count());
        writeElements(*stream, table.Records, writeLinkRecord);
        stream->writeInt32(table.LocalNames.count());
        writeElements(*stream, table.LocalNames, writeLocalNameEntry);
        stream->writeInt32(table.Aliases.count());
        writeElements(*stream, table.Aliases, writeAddressAlias);
    }
    return closeStream(std::move(stream)) ? 1 : 0;
}

namespace {

bool readCount16(RecordFileStream& stream, std::int16_t& count) {
    unsigned char bytes[2];
    if (stream.readBlock(bytes, 2) != 2) return false;
    count = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
    return true;
}

bool readCount32(RecordFileStream& stream, std::int64_t& count) {
    unsigned char bytes[4];
    if (stream.readBlock(bytes, 4) != 4) return false;
    count = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
    return count >= 0;
}

// Elements go in by key, so a damaged or foreign file cannot leave a key twice; such extra
// elements are dropped. A count larger than the file holds ends at the file's end and fails the
// load; room is reserved only for as many elements as the file's size can hold.
template <class T, class Read>
bool loadElements(RecordFileStream& stream, std::int64_t count, std::int64_t fitting, KeyedList<T>& list,
                  Read read) {
    list.reserve(static_cast<std::size_t>(std::min(count, fitting)));
    for (std::int64_t i = 0; i < count; ++i) {
        std::unique_ptr<T> element = read(stream);
        if (!element) return false;
        (void)list.add(element);
    }
    return true;
}

template <class T, class Read>
bool loadDesignedList(RecordFileStream& stream, std::int64_t fitting, KeyedList<T>& list, Read read) {
    std::int16_t count = 0;
    return readCount16(stream, count) && count >= 0 && loadElements(stream, count, fitting, list, read);
}

template <class T, class Read>
bool loadVersionedList(RecordFileStream& stream, std::int64_t fitting, KeyedList<T>& list, Read read) {
    std::int64_t count = 0;
    return readCount32(stream, count) && loadElements(stream, count, fitting, list, read);
}

// The fewest bytes a record takes in the file: four empty texts and the fixed fields.
constexpr std::int64_t SmallestRecord = 4 * 2 + 2 + 1 + 2 + LinkRecordReservedSize + DateStampStoredSize;

bool loadLists(RecordFileStream& stream, std::int64_t fileBytes, LinkTable& loaded) {
    std::int16_t first = 0;
    if (!readCount16(stream, first)) return false;
    const std::int64_t records = fileBytes / SmallestRecord;
    // Names and aliases rarely outnumber the records: room for that many, more only as they come.
    auto readRecord = [&loaded](RecordFileStream& in) { return readLinkRecord(in, loaded.Texts); };
    auto readName = [&loaded](RecordFileStream& in) { return readLocalNameEntry(in, loaded.Texts); };
    auto known = [&loaded] { return static_cast<std::int64_t>(loaded.Records.count()); };
    if (first == LinkTableVersionedMarker) {
        std::int16_t version = 0;
        return readCount16(stream, version) && version == LinkTableVersion &&
               loadVersionedList(stream, records, loaded.Records, readRecord) &&
               loadVersionedList(stream, known(), loaded.LocalNames, readName) &&
               loadVersionedList(stream, known(), loaded.Aliases, readAddressAlias);
    }
    return first >= 0 && loadElements(stream, first, records, loaded.Records, readRecord) &&
           loadDesignedList(stream, known(), loaded.LocalNames, readName) &&
           loadDesignedList(stream, known(), loaded.Aliases, readAddressAlias);
}

}  // namespace

int loadLinkTable(LinkTable& table, const std::string& path) {
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return 0;
    char signature[LinkTableSignature.size()];
    bool ok = stream->readBlock(signature, static_cast<int>(sizeof signature)) ==
                  static_cast<int>(sizeof signature) &&
              std::memcmp(signature, LinkTableSignature.data(), sizeof signature) == 0;
    LinkTable loaded;
    ok = ok && loadLists(*stream, fileSize(path), loaded);
    closeStream(std::move(stream));
    if (!ok) return 0;
    // A table whose registry lacks the names made with counters (index0.htm) would let a new
    // address be given a file that is already in use.
    for (const LinkRecord& record : loaded.Records)
        if (!record.localName().empty() && !findLocalName(loaded, record.localName()))
            registerLocalName(loaded, record.localName());
    table = std::move(loaded);
    return 1;
}

}  // namespace arv
