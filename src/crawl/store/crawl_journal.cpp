/*
 * Appends link table changes to a file as checksummed records and plays them back over a table.
 * The note methods build a payload, append frames it into a memory buffer, and write hands that
 * buffer to the file; replayJournal reads the file in pieces and playRecord checks each frame
 * before an apply function uses it. Each note method and its apply function must keep the same
 * field order. Replay comes before open, which needs the valid length it found; afterwards close
 * keeps the file and discard removes it. Once a write fails the descriptor is closed, and further
 * notes do nothing.
 */
#include "crawl/store/crawl_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "crawl/store/link_table.h"
#include "support/strings.h"

namespace arv {

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // The polynomial is in its bit-reversed form, which is why the low bit is tested and the
        // value shifts right, once for each bit of the byte.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CrcTable = makeCrcTable();

// Texts of a record are cut to what the table keeps, so every payload stays below the limit.
constexpr std::size_t MaxJournalText = 2047;

void putU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
// Low byte first whatever the machine's own order: 0x1234 is stored as 34 12.
void putU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void putU32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}
// The cut counts bytes. The largest payload is a record state: 13 bytes of fixed fields and five
// texts of at most 2 + 2047 bytes make 10258, below JournalMaxPayload, so a reader never refuses a
// record for its length.
void putText(std::string& out, std::string_view text) {
    text = text.substr(0, std::min(text.size(), MaxJournalText));
    putU16(out, static_cast<std::uint16_t>(text.size()));
    out.append(text);
}

// Reads the fields of one payload; any read past its end marks it bad.
struct PayloadReader {
    std::string_view bytes;
    // Stays set once set. Reads past the end give 0 or an empty text, so a caller may read all its
    // fields and test this once at the end.
    bool bad = false;

    std::uint8_t u8() {
        if (bytes.empty()) return bad = true, 0;
        const auto v = static_cast<std::uint8_t>(bytes[0]);
        bytes.remove_prefix(1);
        return v;
    }
    std::uint16_t u16() {
        // Read in a statement of its own: within one expression the two u8 calls could run in
        // either order and swap the bytes.
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) v |= static_cast<std::uint32_t>(u8()) << shift;
        return v;
    }
    std::string text() {
        const std::size_t n = u16();
        if (n > bytes.size()) return bad = true, std::string();
        std::string out(bytes.substr(0, n));
        bytes.remove_prefix(n);
        return out;
    }
};

std::uint32_t readU32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// Reads every field, in the order noteRecord writes them, before it touches the table, so a
// payload that ends early changes nothing.
void applyState(LinkTable& table, PayloadReader& in) {
    LinkRecord state;
    state.Status = in.u8();
    state.Binary = in.u8();
    state.Level = in.u8();
    state.EntryIndex = static_cast<std::int16_t>(in.u16());
    state.FirstSeen.day = in.u8();
    state.FirstSeen.month = in.u8();
    state.FirstSeen.year = static_cast<std::int16_t>(in.u16());
    state.FirstSeen.hour = in.u8();
    state.FirstSeen.minute = in.u8();
    state.FirstSeen.second = in.u8();
    const std::string address = in.text();
    const std::string localName = in.text();
    const std::string redirectedTo = in.text();
    const std::string title = in.text();
    const std::string etag = in.text();
    if (in.bad || address.empty()) return;
    LinkRecord* record = addRecord(table, address, localName);
    if (!record) return;
    record->setLocalName(table.Texts, std::string_view(localName).substr(0, MaxRecordLocalName));
    record->setRedirectedTo(table.Texts, redirectedTo);
    record->setTitle(table.Texts, title);
    record->setEtag(table.Texts, etag);
    record->FirstSeen = state.FirstSeen;
    record->EntryIndex = state.EntryIndex;
    record->Status = state.Status;
    record->Binary = state.Binary;
    record->Level = state.Level;
    // The last state played for an address decides: one fetched and later noted with another
    // status loses the mark again.
    record->StoredBeforeStop = state.Status == StatusFetched;
    if (!record->localName().empty() && !findLocalName(table, record->localName()))
        registerLocalName(table, record->localName());
}

void applyName(LinkTable& table, PayloadReader& in) {
    const auto counter = static_cast<std::int32_t>(in.u32());
    const std::string name = in.text();
    if (in.bad || name.empty()) return;
    LocalNameEntry* entry = findLocalName(table, name);
    if (!entry) entry = registerLocalName(table, name);
    // A counter never goes back: with 7 in the table and 4 in the journal it stays 7, so numbers
    // already given out are not given again.
    if (entry) entry->Counter = std::max(entry->Counter, counter);
}

void applyAlias(LinkTable& table, PayloadReader& in) {
    const std::string redirected = in.text();
    const std::string requested = in.text();
    if (!in.bad && !redirected.empty()) (void)addAlias(table, redirected, requested);
}

// Plays one record; false when it is cut short or damaged, which ends the reading.
bool playRecord(LinkTable& table, std::string_view bytes, std::size_t& used) {
    if (bytes.size() < 8) return false;
    const std::uint32_t length = readU32(bytes.data());
    // The test above makes size() - 8 unable to wrap. A length of 0 is refused because the kind is
    // read from the payload's first byte.
    if (length == 0 || length > JournalMaxPayload || bytes.size() - 8 < length) return false;
    const std::string_view payload = bytes.substr(4, length);
    if (journalChecksum(payload) != readU32(bytes.data() + 4 + length)) return false;
    PayloadReader in{payload.substr(1)};
    switch (static_cast<std::uint8_t>(payload[0])) {
        case JournalRecordState:
            applyState(table, in);
            break;
        case JournalLocalName:
            applyName(table, in);
            break;
        case JournalAlias:
            applyAlias(table, in);
            break;
        default:
            break;  // a kind this reader does not know: skipped whole
    }
    // The frame is a 4-byte length, the payload and a 4-byte checksum, so a payload of 20 bytes
    // uses 28. A payload whose checksum holds counts as played even when its apply function
    // ignored it.
    used = 8 + length;
    return true;
}

}  // namespace

std::string journalPathFor(std::string_view linkTablePath) {
    std::string path(linkTablePath);
    // The size is tested first, since size() - 3 would wrap for a shorter path.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".b3") == 0) path.resize(path.size() - 3);
    return path + ".journal";
}

std::uint32_t journalChecksum(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) c = CrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

JournalReplay replayJournal(LinkTable& table, const std::string& path) {
    JournalReplay replay;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return replay;
    struct stat info {};
    // Read in pieces: a long crawl's journal may be far larger than is worth holding at once.
    std::string window;
    std::size_t at = 0;  // start of the next record in window
    bool ended = false;  // the file holds nothing more
    // Moves the unread rest to the front and reads up to 1 MiB behind it, so a record split
    // between two pieces becomes whole. A read error ends the file just as its true end does.
    auto fill = [&] {
        window.erase(0, at);
        at = 0;
        const std::size_t had = window.size();
        window.resize(had + (1u << 20));
        ssize_t n;
        do n = ::read(fd, window.data() + had, window.size() - had);
        while (n < 0 && errno == EINTR);
        window.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n <= 0) ended = true;
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        while (!ended && window.size() < JournalSignature.size()) fill();
        if (window.compare(0, JournalSignature.size(), JournalSignature) == 0) {
            replay.found = true;
            at = JournalSignature.size();
            // Counts from the signature's 8 bytes: after one record with a 20-byte payload it is
            // 36, the offset at which open goes on writing.
            replay.validLength = static_cast<std::int64_t>(at);
            for (;;) {
                std::size_t used = 0;
                // A false result does not tell a record cut off by the window from a damaged one,
                // so only a failure with the file fully read ends the loop.
                if (playRecord(table, std::string_view(window).substr(at), used)) {
                    at += used;
                    replay.validLength += static_cast<std::int64_t>(used);
                    ++replay.records;
                } else if (!ended) {
                    fill();  // the record may go on past the piece read
                } else {
                    break;
                }
            }
        }
    }
    ::close(fd);
    // Counted over the table rather than while playing, so an address noted several times counts
    // once, by its last state.
    for (const LinkRecord& record : table.Records) replay.stored += record.StoredBeforeStop ? 1 : 0;
    return replay;
}

bool CrawlJournal::open(const std::string& path, std::int64_t validLength) {
    close();
    failed_ = false;
    storedNoted_ = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const bool fresh = validLength < static_cast<std::int64_t>(JournalSignature.size());
    // The torn tail has to go before anything is appended: a replay stops at the first damaged
    // record and would never reach records written behind it.
    bool ok = ::ftruncate(fd, fresh ? 0 : validLength) == 0 &&
              ::lseek(fd, 0, SEEK_END) == (fresh ? 0 : static_cast<off_t>(validLength));
    if (ok && fresh)
        ok = ::write(fd, JournalSignature.data(), JournalSignature.size()) ==
             static_cast<ssize_t>(JournalSignature.size());
    if (!ok) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    lastSync_ = Clock::now();
    // The new length or signature is not durable yet; this makes a later write or tick sync it
    // even if no record follows.
    unsynced_ = true;
    return true;
}

// With 100 stored copies noted the batch is 1, with 1000 it is 5, and from 51200 on it stays at
// 256.
int CrawlJournal::storedBatch() const { return std::clamp(storedNoted_ / 200, 1, 256); }

void CrawlJournal::append(std::string_view payload) {
    if (fd_ < 0) return;
    // Only the first record into an empty buffer sets the time, so tick measures the age of the
    // oldest one waiting.
    if (buffer_.empty()) firstWaiting_ = Clock::now();
    putU32(buffer_, static_cast<std::uint32_t>(payload.size()));
    buffer_.append(payload);
    putU32(buffer_, journalChecksum(payload));
}

void CrawlJournal::noteRecord(const LinkRecord& record) {
    if (fd_ < 0) return;
    std::string payload;
    payload.reserve(32 + record.address().size() + record.localName().size() + record.redirectedTo().size() +
                    record.title().size() + record.etag().size());
    putU8(payload, JournalRecordState);
    putU8(payload, record.Status);
    putU8(payload, record.Binary);
    putU8(payload, record.Level);
    putU16(payload, static_cast<std::uint16_t>(record.EntryIndex));
    putU8(payload, record.FirstSeen.day);
    putU8(payload, record.FirstSeen.month);
    putU16(payload, static_cast<std::uint16_t>(record.FirstSeen.year));
    putU8(payload, record.FirstSeen.hour);
    putU8(payload, record.FirstSeen.minute);
    putU8(payload, record.FirstSeen.second);
    putText(payload, record.address());
    putText(payload, record.localName());
    putText(payload, record.redirectedTo());
    putText(payload, record.title());
    putText(payload, record.etag());
    append(payload);
    // Only stored copies are counted towards a batch; other states, names and aliases wait in the
    // buffer for the next batch, tick or flush. The first stored copy is written at once, since
    // the batch is then 1.
    if (record.Status == StatusFetched) {
        ++storedNoted_;
        if (++storedWaiting_ >= storedBatch()) write(storedWaiting_ >= 256);
    }
}

void CrawlJournal::noteLocalName(const LocalNameEntry& entry) {
    if (fd_ < 0) return;
    std::string payload;
    putU8(payload, JournalLocalName);
    putU32(payload, static_cast<std::uint32_t>(entry.Counter));
    putText(payload, entry.localName());
    append(payload);
}

void CrawlJournal::noteAlias(const AddressAlias& alias) {
    if (fd_ < 0) return;
    std::string payload;
    putU8(payload, JournalAlias);
    // The redirected address goes first, as applyAlias reads it.
    putText(payload, alias.RedirectedAddress);
    putText(payload, alias.RequestedAddress);
    append(payload);
}

// Hands the batch to the system (which keeps it through a kill), and once a second (or for a
// full batch) makes it durable, which a power cut needs.
void CrawlJournal::write(bool sync) {
    if (fd_ < 0) return;
    std::size_t done = 0;
    while (done < buffer_.size()) {
        // The system may take only part of the buffer, so the loop goes on from what was accepted.
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<std::size_t>(n);
        unsynced_ = true;
    }
    // Emptied after a failure too: part of the batch may be in the file already, and writing it
    // again from the start would follow a torn record.
    buffer_.clear();
    storedWaiting_ = 0;
    const Clock::time_point now = Clock::now();
    // Even without sync set, data reaches the disk here when the last sync is a second old, so
    // steady small batches are still made durable.
    if (unsynced_ && (sync || now - lastSync_ >= std::chrono::seconds(1))) {
        if (::fdatasync(fd_) != 0) failed_ = true;
        unsynced_ = false;
        lastSync_ = now;
    }
    if (failed_) {
        // A journal that cannot be written is no record of the crawl: the table saved at the end
        // is, and the crawl goes on.
        ::close(fd_);
        fd_ = -1;
    }
}

void CrawlJournal::tick() {
    if (fd_ < 0 || (buffer_.empty() && !unsynced_)) return;
    const Clock::time_point now = Clock::now();
    // Waiting records are judged by the age of the oldest. With none waiting, the time since the
    // last sync decides, so data already written becomes durable even when no new record comes.
    if (!buffer_.empty() && now - firstWaiting_ >= std::chrono::seconds(1))
        write(false);
    else if (buffer_.empty() && now - lastSync_ >= std::chrono::seconds(1))
        write(true);
}

bool CrawlJournal::flush() {
    if (fd_ < 0) return !failed_;
    write(true);
    return !failed_;
}

void CrawlJournal::close() {
    if (fd_ < 0) return;
    (void)flush();
    // Tested again because a failed write inside flush has already closed the descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// What waits is dropped unwritten. The path outlives the descriptor, so the file is removed even
// after a failed write or an earlier close.
void CrawlJournal::discard() {
    buffer_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) (void)::unlink(path_.c_str());
}

void journalRecordState(const LinkTable& table, const LinkRecord& record) {
    if (table.Journal) table.Journal->noteRecord(record);
}

}  // namespace arv
