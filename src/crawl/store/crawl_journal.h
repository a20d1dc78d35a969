// The crawl journal: what the crawl learns about the link table, appended as it goes to a file
// beside the ".b3" (NAME.journal next to NAME.b3), so that a crawl killed or cut off by a power
// cut loses next to nothing. The table notes every record made, every local name registered and
// every redirection met (crawl/store/link_table.h calls the journal attached to it), and the crawl
// notes each address's outcome. At a crawl's clean end the table is saved whole and the journal
// removed; a journal found at the start of a crawl is the mark of one that did not end, and is
// played over the saved table. The record form is in docs/file-formats.md.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crawl/store/link_record.h"

namespace arv {

struct LinkTable;

// The first 8 bytes of a journal: 0x1A, "JRNL", CR, LF and the form's version 1.
inline constexpr std::string_view JournalSignature{"\x1AJRNL\r\n\x01", 8};
// The longest payload a reader accepts: a larger length is a torn or foreign tail.
inline constexpr std::uint32_t JournalMaxPayload = 16384;

// Journal record kinds (the payload's first byte).
inline constexpr std::uint8_t JournalRecordState = 1;
inline constexpr std::uint8_t JournalLocalName = 2;
inline constexpr std::uint8_t JournalAlias = 3;

// NAME.journal for the link table NAME.b3.
std::string journalPathFor(std::string_view linkTablePath);

// CRC-32 (the IEEE polynomial, as zlib and PNG compute it).
[[nodiscard]] std::uint32_t journalChecksum(std::string_view bytes);

struct JournalReplay {
    bool found = false;            // a journal was there, with its signature
    std::int64_t validLength = 0;  // bytes up to the end of the last whole record
    int records = 0;               // whole records played
    int stored = 0;                // addresses whose last outcome was a stored copy
};

// Plays the journal at path over the table: each record state replaces the fields of the
// address's record (made when missing), names and aliases are added as the table adds them. The
// records whose last state is a stored copy are marked StoredBeforeStop. Reading stops at the
// first record that is cut short or fails its checksum: a torn tail is ignored.
JournalReplay replayJournal(LinkTable& table, const std::string& path);

class CrawlJournal {
public:
    CrawlJournal() = default;
    CrawlJournal(const CrawlJournal&) = delete;
    CrawlJournal& operator=(const CrawlJournal&) = delete;
    ~CrawlJournal() { close(); }

    // Opens the journal for appending after its first validLength bytes (what a replay found
    // whole; 0 starts a new one), cutting off any torn tail. False when it cannot be written;
    // the crawl then goes on without one.
    bool open(const std::string& path, std::int64_t validLength);
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] const std::string& path() const { return path_; }

    void noteRecord(const LinkRecord& record);
    void noteLocalName(const LocalNameEntry& entry);
    void noteAlias(const AddressAlias& alias);

    // Writes what waits once it is a second old; called by the crawl on every pass.
    void tick();
    // Writes what waits and makes it durable (fdatasync). False when a write failed.
    bool flush();
    // Flushes and closes; the file stays, the mark of a crawl that did not end.
    void close();
    // Closes and removes the file: the table it served was saved whole.
    void discard();

    // Outcomes of stored copies that one batch may hold before it is written: about half of 1% of
    // those noted so far, between 1 and 256, so that a kill loses far fewer than 1% of them.
    [[nodiscard]] int storedBatch() const;

private:
    using Clock = std::chrono::steady_clock;
    void append(std::string_view payload);
    void write(bool sync);

    int fd_ = -1;
    std::string path_;
    std::string buffer_;
    int storedWaiting_ = 0;  // stored outcomes in buffer_
    int storedNoted_ = 0;    // stored outcomes noted in this run
    bool unsynced_ = false;  // written since the last fdatasync
    bool failed_ = false;    // a write failed: the journal is given up
    Clock::time_point firstWaiting_{};
    Clock::time_point lastSync_{};
};

// The journal attached to the table, if any, is told of the record's new state.
void journalRecordState(const LinkTable& table, const LinkRecord& record);

}  // namespace arv
