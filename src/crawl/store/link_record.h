// The records a crawl remembers per address: LinkRecord (one per address in the link table),
// the local name registry's LocalNameEntry, the redirection alias AddressAlias, and CrawlItem,
// the element of the crawl's work queue. Also their element forms in the ".b3" link-table file.
// The table that holds them is crawl/store/link_table.h; the crawl, the page pass, the link rewriting,
// the reports and the quick view read and fill these fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/date_stamp.h"
#include "support/record_file_stream.h"
#include "support/text_arena.h"

namespace arv {

// Longest texts kept in memory (and therefore ever written).
inline constexpr int MaxRecordAddress = 1999;
inline constexpr int MaxRecordRedirectedTo = 1999;
inline constexpr int MaxRecordTitle = 1999;
inline constexpr int MaxRecordLocalName = 259;
inline constexpr int MaxRegistryLocalName = 255;
inline constexpr int MaxAliasAddress = 2047;

// Reading capacities of the file (they count the terminator of the designed buffers).
inline constexpr int ReadCapacityAddress = 2000;
inline constexpr int ReadCapacityRecordLocalName = 260;
inline constexpr int ReadCapacityRegistryLocalName = 256;
inline constexpr int ReadCapacityAlias = 2048;

inline constexpr int LinkRecordReservedSize = 10;

// LinkRecord::ScriptGuess: whether an address is known only as a guess from a script's string.
inline constexpr std::uint8_t NotGuessed = 0;      // a tag, stylesheet or start address names it
inline constexpr std::uint8_t Guessed = 1;         // only script strings named it in this crawl
inline constexpr std::uint8_t GuessedMissing = 2;  // ... and the server said it does not exist

// LinkRecord::Status.
inline constexpr std::uint8_t StatusNew = 0;      // never fetched
inline constexpr std::uint8_t StatusFetched = 1;  // fetched, or found up to date
inline constexpr std::uint8_t StatusFailed = 2;   // the last fetch failed

// The texts first and the small fields packed after them: a large crawl holds a million of these.
// The texts are read through their accessors and set through the arena of the table that holds
// the record (LinkTable::Texts), or of the reader that builds it. The file's 10 reserved bytes are
// written as zeros and skipped on reading, so they take no room.
struct LinkRecord {
    // Normalised (normaliseAddress); the key. Set only before the record goes into a table.
    [[nodiscard]] std::string_view address() const { return Address.view(); }
    // Where the last successful fetch ended after a redirection.
    [[nodiscard]] std::string_view redirectedTo() const { return RedirectedTo.view(); }
    // Bare file name of the stored copy.
    [[nodiscard]] std::string_view localName() const { return LocalName.view(); }
    [[nodiscard]] std::string_view title() const { return Title.view(); }
    // The server's entity tag for the stored copy; kept in the side file of crawl/store/entity_tags.h,
    // not in the ".b3" element.
    [[nodiscard]] std::string_view etag() const { return ETag.view(); }

    void setAddress(TextArena& texts, std::string_view text) { Address = texts.replace(Address, text); }
    void setRedirectedTo(TextArena& texts, std::string_view text) {
        RedirectedTo = texts.replace(RedirectedTo, text);
    }
    void setLocalName(TextArena& texts, std::string_view text) { LocalName = texts.replace(LocalName, text); }
    void setTitle(TextArena& texts, std::string_view text) { Title = texts.replace(Title, text); }
    void setEtag(TextArena& texts, std::string_view text) { ETag = texts.replace(ETag, text); }
    // The local name as a text already in the record's arena (a registry entry's own).
    void shareLocalName(TextRef text) { LocalName = text; }

private:
    TextRef Address;
    TextRef RedirectedTo;
    TextRef LocalName;
    TextRef Title;
    TextRef ETag;

public:
    DateStamp FirstSeen{};
    std::int16_t EntryIndex = 0;
    std::uint8_t Status = StatusNew;
    std::uint8_t Binary = 0;  // 1: stored as fetched; 0: a page, parsed and rewritten
    std::uint8_t Level = 0;   // link depth at which the address was last taken up
    // Not saved.
    bool Scheduled = true;          // queued during the current crawl (or created during it)
    bool RemovalCandidate = false;  // not reached during the current crawl
    // Named during the current crawl before its answer was known (crawl/store/local_naming.h
    // nameAwaitsAnswer): its first answer may still rename it, and the pages that link it meanwhile
    // are noted so they can be written again.
    bool NameAwaitsAnswer = false;
    // Stored by a crawl that did not end (crawl/store/crawl_journal.h): the copy is taken as it
    // is, its links read again from it, rather than asked for again.
    bool StoredBeforeStop = false;
    // Not saved: what this crawl knows the address from (NotGuessed, Guessed, GuessedMissing). A
    // guess the server answers 404 or 410 is no failure (crawl/links/script_links.h).
    std::uint8_t ScriptGuess = NotGuessed;
};

struct LocalNameEntry {
    // The key.
    [[nodiscard]] std::string_view localName() const { return LocalName.view(); }
    void setLocalName(TextArena& texts, std::string_view text) { LocalName = texts.replace(LocalName, text); }
    [[nodiscard]] TextRef localNameText() const { return LocalName; }

private:
    TextRef LocalName;

public:
    // Next number tried when the name is asked for again. Wider than its 16-bit place in the file
    // (written capped there): a large site may hold a hundred thousand "index.htm".
    std::int32_t Counter = 0;
};

struct AddressAlias {
    std::string RedirectedAddress;  // the key: where a fetch was redirected to
    std::string RequestedAddress;   // the address that was asked for
};

// One address waiting in (or taken from) the crawl's work queue.
struct CrawlItem {
    std::string Address;  // absolute, without fragment
    std::uint8_t Level = 1;
    std::string LocalName;
    std::uint8_t Binary = 0;
    std::int32_t EntryIndex = 0;
};

// Element forms of the link-table file. The readers answer null when the element is cut short
// by the end of the file or carries a negative text count (a damaged file); a text longer than
// its reading capacity is cut there and its remaining bytes skipped, so the next field is read
// from its own place.
void writeLinkRecord(RecordFileStream& stream, const LinkRecord& record);
// The readers keep the element's texts in texts.
std::unique_ptr<LinkRecord> readLinkRecord(RecordFileStream& stream, TextArena& texts);
void writeLocalNameEntry(RecordFileStream& stream, const LocalNameEntry& entry);
std::unique_ptr<LocalNameEntry> readLocalNameEntry(RecordFileStream& stream, TextArena& texts);
void writeAddressAlias(RecordFileStream& stream, const AddressAlias& alias);
std::unique_ptr<AddressAlias> readAddressAlias(RecordFileStream& stream);

}  // namespace arv
