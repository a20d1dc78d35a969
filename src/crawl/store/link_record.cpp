#include "crawl/store/link_record.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace arv {

namespace {

// The readers below answer false on a short read so that a truncated file is told apart from
// one that ends where it should.
bool readExact(RecordFileStream& stream, void* destination, int n) {
    return n == 0 || stream.readBlock(destination, n) == n;
}

bool readU8(RecordFileStream& stream, std::uint8_t& value) { return readExact(stream, &value, 1); }

bool readI16(RecordFileStream& stream, std::int16_t& value) {
    unsigned char bytes[2];
    if (!readExact(stream, bytes, 2)) return false;
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
    return true;
}

// A counted text of at most capacity - 1 bytes; the bytes of a longer one beyond that are
// skipped so that the following field starts at its own place.
bool readText(RecordFileStream& stream, std::string& text, int capacity) {
    std::int16_t count = 0;
    if (!readI16(stream, count) || count < 0) return false;
    const int keep = std::min<int>(count, capacity - 1);
    text.assign(static_cast<std::size_t>(keep), '\0');
    if (!readExact(stream, text.data(), keep)) return false;
    int skip = count - keep;
    char discard[256];
    while (skip > 0) {
        const int n = std::min<int>(skip, sizeof discard);
        if (!readExact(stream, discard, n)) return false;
        skip -= n;
    }
    return true;
}

// Never more than the reading limits reach the file, whatever a caller put in a field.
void writeText(RecordFileStream& stream, std::string_view text, int maximum) {
    stream.writeCountedText(text.substr(0, static_cast<std::size_t>(maximum)));
}

void writeStamp(RecordFileStream& stream, const DateStamp& stamp) {
    const std::uint16_t year = static_cast<std::uint16_t>(stamp.year);
    const unsigned char bytes[DateStampStoredSize] = {stamp.day,
                                                      stamp.month,
                                                      static_cast<unsigned char>(year & 0xFF),
                                                      static_cast<unsigned char>(year >> 8),
                                                      stamp.hour,
                                                      stamp.minute,
                                                      stamp.second,
                                                      0};
    stream.writeBlock(bytes, DateStampStoredSize);
}

bool readStamp(RecordFileStream& stream, DateStamp& stamp) {
    unsigned char bytes[DateStampStoredSize];
    if (!readExact(stream, bytes, DateStampStoredSize)) return false;
    stamp.day = bytes[0];
    stamp.month = bytes[1];
    stamp.year = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8)));
    stamp.hour = bytes[4];
    stamp.minute = bytes[5];
    stamp.second = bytes[6];
    return true;
}

}  // namespace

void writeLinkRecord(RecordFileStream& stream, const LinkRecord& record) {
    // The local name comes before the redirected address in the file.
    writeText(stream, record.address(), MaxRecordAddress);
    writeText(stream, record.localName(), MaxRecordLocalName);
    writeText(stream, record.redirectedTo(), MaxRecordRedirectedTo);
    stream.writeInt8(record.Status);
    stream.writeInt8(record.Binary);
    writeText(stream, record.title(), MaxRecordTitle);
    stream.writeInt8(record.Level);
    stream.writeInt16(record.EntryIndex);
    const std::array<std::uint8_t, LinkRecordReservedSize> zero{};
    stream.writeBlock(zero.data(), LinkRecordReservedSize);
    writeStamp(stream, record.FirstSeen);
}

std::unique_ptr<LinkRecord> readLinkRecord(RecordFileStream& stream, TextArena& texts) {
    auto record = std::make_unique<LinkRecord>();
    std::array<std::uint8_t, LinkRecordReservedSize> reserved{};
    // One buffer for the four texts, each kept in the arena as soon as it is read.
    std::string text;
    auto readInto = [&](void (LinkRecord::*set)(TextArena&, std::string_view), int capacity) {
        if (!readText(stream, text, capacity)) return false;
        (record.get()->*set)(texts, text);
        return true;
    };
    const bool ok =
        readInto(&LinkRecord::setAddress, ReadCapacityAddress) &&
        readInto(&LinkRecord::setLocalName, ReadCapacityRecordLocalName) &&
        readInto(&LinkRecord::setRedirectedTo, ReadCapacityAddress) && readU8(stream, record->Status) &&
        readU8(stream, record->Binary) && readInto(&LinkRecord::setTitle, ReadCapacityAddress) &&
        readU8(stream, record->Level) && readI16(stream, record->EntryIndex) &&
        readExact(stream, reserved.data(), LinkRecordReservedSize) && readStamp(stream, record->FirstSeen);
    if (!ok) return nullptr;
    // The crawl decides these anew for every run.
    record->Scheduled = false;
    record->RemovalCandidate = false;
    return record;
}

void writeLocalNameEntry(RecordFileStream& stream, const LocalNameEntry& entry) {
    writeText(stream, entry.localName(), MaxRegistryLocalName);
    // A capped counter read back only makes the next name search step over names already taken.
    stream.writeInt16(static_cast<std::int16_t>(std::clamp<std::int32_t>(entry.Counter, 0, INT16_MAX)));
}

std::unique_ptr<LocalNameEntry> readLocalNameEntry(RecordFileStream& stream, TextArena& texts) {
    auto entry = std::make_unique<LocalNameEntry>();
    std::string name;
    std::int16_t counter = 0;
    if (!readText(stream, name, ReadCapacityRegistryLocalName) || !readI16(stream, counter)) return nullptr;
    entry->setLocalName(texts, name);
    entry->Counter = counter;
    return entry;
}

void writeAddressAlias(RecordFileStream& stream, const AddressAlias& alias) {
    writeText(stream, alias.RedirectedAddress, MaxAliasAddress);
    writeText(stream, alias.RequestedAddress, MaxAliasAddress);
}

std::unique_ptr<AddressAlias> readAddressAlias(RecordFileStream& stream) {
    auto alias = std::make_unique<AddressAlias>();
    if (!readText(stream, alias->RedirectedAddress, ReadCapacityAlias) ||
        !readText(stream, alias->RequestedAddress, ReadCapacityAlias))
        return nullptr;
    return alias;
}

}  // namespace arv
