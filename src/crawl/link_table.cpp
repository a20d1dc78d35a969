#include "crawl/link_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "support/strings.h"
#include "url/url_parts.h"

namespace arv {

namespace {

unsigned char foldKeyByte(unsigned char c) {
    return static_cast<unsigned>(c - 'a') < 26u ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The order of compareNoCase (ASCII letters folded to upper case, bytes beyond the end of the
// shorter text taken as 0), kept inline: every lookup of every link makes a dozen of these
// comparisons on addresses that share long prefixes.
int compareKeys(std::string_view a, std::string_view b) {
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

}  // namespace

LinkTable::LinkTable()
    : Records(
          LinkTableInitialCapacity, LinkTableGrowBy, false, compareKeys,
          [](const LinkRecord& r) { return std::string_view(r.Address); }, writeLinkRecord, readLinkRecord),
      LocalNames(
          LinkTableInitialCapacity, LinkTableGrowBy, false, compareKeys,
          [](const LocalNameEntry& e) { return std::string_view(e.LocalName); }, writeLocalNameEntry,
          readLocalNameEntry),
      Aliases(
          LinkTableInitialCapacity, LinkTableGrowBy, false, compareKeys,
          [](const AddressAlias& a) { return std::string_view(a.RedirectedAddress); }, writeAddressAlias,
          readAddressAlias) {}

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
    if (mayHaveRootPath(key)) {
        storage.assign(key);
        dropRootPath(storage);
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

LinkRecord* addRecord(LinkTable& table, std::string_view address, std::string_view localName) {
    auto record = std::make_unique<LinkRecord>();
    record->Address = normaliseAddress(address);
    // Two entries of one project may share a start address: the second gets the first's record.
    const int existing = table.Records.find(record->Address);
    if (existing >= 0) return table.Records.at(existing);
    copyMax(record->LocalName, localName, MaxRecordLocalName);
    record->FirstSeen = nowLocal();
    record->Scheduled = true;
    record->RemovalCandidate = false;
    const int index = table.Records.add(record);
    return index >= 0 ? table.Records.at(index) : nullptr;
}

bool addAlias(LinkTable& table, std::string_view redirectedAddress, std::string_view requestedAddress) {
    auto alias = std::make_unique<AddressAlias>();
    copyMax(alias->RedirectedAddress, redirectedAddress, MaxAliasAddress);
    copyMax(alias->RequestedAddress, requestedAddress, MaxAliasAddress);
    return table.Aliases.add(alias) >= 0;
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
    copyMax(entry->LocalName, name, MaxRegistryLocalName);
    const int index = table.LocalNames.add(entry);
    return index >= 0 ? table.LocalNames.at(index) : nullptr;
}

void setAllScheduled(LinkTable& table, bool value) {
    for (const auto& record : table.Records.list()) record->Scheduled = value;
}

void setAllRemovalCandidates(LinkTable& table, bool value) {
    for (const auto& record : table.Records.list()) record->RemovalCandidate = value;
}

int countRemovalCandidates(const LinkTable& table, bool value) {
    int n = 0;
    for (const auto& record : table.Records.list()) n += record->RemovalCandidate == value ? 1 : 0;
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

int saveLinkTable(const LinkTable& table, const std::string& path) {
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Write, LinkAtPath::Replace);
    if (!stream) return 0;
    stream->writeSignature(LinkTableSignature);
    table.Records.save(*stream);
    table.LocalNames.save(*stream);
    table.Aliases.save(*stream);
    return closeStream(std::move(stream)) ? 1 : 0;
}

namespace {

// Elements go in by key, so a damaged or foreign file cannot leave a list out of order (which
// would blind the bisection) or holding a key twice; such extra elements are dropped.
template <class T, class Read>
bool loadList(RecordFileStream& stream, SortedRecordList<T>& list, Read read) {
    unsigned char bytes[2];
    if (stream.readBlock(bytes, 2) != 2) return false;
    const auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<T> element = read(stream);
        if (!element) return false;
        (void)list.add(element);
    }
    return true;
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
    ok = ok && loadList(*stream, loaded.Records, readLinkRecord) &&
         loadList(*stream, loaded.LocalNames, readLocalNameEntry) &&
         loadList(*stream, loaded.Aliases, readAddressAlias);
    closeStream(std::move(stream));
    if (!ok) return 0;
    // A table whose registry lacks the names made with counters (index0.htm) would let a new
    // address be given a file that is already in use.
    for (const auto& record : loaded.Records.list())
        if (!record->LocalName.empty() && !findLocalName(loaded, record->LocalName))
            registerLocalName(loaded, record->LocalName);
    table = std::move(loaded);
    return 1;
}

}  // namespace arv
