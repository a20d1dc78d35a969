// The crawl journal's file: what it keeps of a link table, what a torn tail leaves of it, and how
// few stored outcomes a kill can take from it.
#include "crawl/store/crawl_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crawl/store/link_table.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

LinkRecord* stored(LinkTable& table, const std::string& address, const std::string& name) {
    LinkRecord* record = addRecord(table, address, name);
    record->Status = StatusFetched;
    record->Binary = 1;
    record->Level = 3;
    record->EntryIndex = 2;
    record->setTitle(table.Texts, "T\xC3\xA9tle");
    record->setEtag(table.Texts, "\"abc\"");
    record->setRedirectedTo(table.Texts, address + "/moved");
    journalRecordState(table, *record);
    return record;
}

TEST(CrawlJournal, PlaysBackTheRecordsNamesAndAliasesOverASavedTable) {
    TempDir dir;
    const std::string path = dir.file("site.journal");
    LinkTable live;
    CrawlJournal journal;
    ASSERT_TRUE(journal.open(path, 0));
    live.Journal = &journal;
    stored(live, "http://h/a.htm", "a.htm");
    addRecord(live, "http://h/queued.htm", "queued.htm");
    LinkRecord* failed = addRecord(live, "http://h/gone.htm", "gone.htm");
    failed->Status = StatusFailed;
    journalRecordState(live, *failed);
    registerLocalName(live, "index0.htm");
    addAlias(live, "http://h/to.htm", "http://h/from.htm");
    // A later state of one address replaces its earlier one.
    LinkRecord* again = addRecord(live, "http://h/b.htm", "b.htm");
    journalRecordState(live, *again);
    again->Status = StatusFetched;
    journalRecordState(live, *again);
    ASSERT_TRUE(journal.flush());
    journal.close();

    // The saved table knew an address the journal never touched: it stays as it was.
    LinkTable table;
    addRecord(table, "http://h/older.htm", "older.htm")->Status = StatusFetched;
    const JournalReplay replay = replayJournal(table, path);
    EXPECT_TRUE(replay.found);
    EXPECT_EQ(replay.validLength, static_cast<std::int64_t>(readWholeFile(path).size()));
    EXPECT_EQ(replay.stored, 2);  // a.htm and b.htm; older.htm was stored by no crawl left unfinished
    EXPECT_EQ(table.Records.count(), 5);

    const LinkRecord* a = lookupRecord(table, "http://h/a.htm");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->localName(), "a.htm");
    EXPECT_EQ(a->Status, StatusFetched);
    EXPECT_EQ(a->Binary, 1);
    EXPECT_EQ(a->Level, 3);
    EXPECT_EQ(a->EntryIndex, 2);
    EXPECT_EQ(a->title(), "T\xC3\xA9tle");
    EXPECT_EQ(a->etag(), "\"abc\"");
    EXPECT_EQ(a->redirectedTo(), "http://h/a.htm/moved");
    EXPECT_EQ(a->FirstSeen, live.Records.at(live.Records.find("http://h/a.htm"))->FirstSeen);
    EXPECT_TRUE(a->StoredBeforeStop);

    struct Expected {
        const char* address;
        std::uint8_t status;
        bool storedBeforeStop;
    };
    for (const Expected& e :
         {Expected{"http://h/queued.htm", StatusNew, false},
          Expected{"http://h/gone.htm", StatusFailed, false}, Expected{"http://h/b.htm", StatusFetched, true},
          Expected{"http://h/older.htm", StatusFetched, false}}) {
        SCOPED_TRACE(e.address);
        const LinkRecord* record = lookupRecord(table, e.address);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Status, e.status);
        EXPECT_EQ(record->StoredBeforeStop, e.storedBeforeStop);
    }
    for (const char* name : {"a.htm", "queued.htm", "gone.htm", "index0.htm", "b.htm"})
        EXPECT_NE(findLocalName(table, name), nullptr) << name;
    const AddressAlias* alias = findAlias(table, "http://h/to.htm");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->RequestedAddress, "http://h/from.htm");
}

// A power cut may leave the last record (here: two.htm stored) cut anywhere, or its bytes
// unwritten (zeros) or wrong: every whole record before it is played, it is not, and the journal
// goes on after the last whole one.
TEST(CrawlJournal, ATornTailIsIgnoredAndWrittenOver) {
    TempDir dir;
    const std::string path = dir.file("site.journal");
    std::string before;  // the journal with two whole records
    std::string whole;   // ... and a third
    {
        LinkTable live;
        CrawlJournal journal;
        ASSERT_TRUE(journal.open(path, 0));
        live.Journal = &journal;
        stored(live, "http://h/one.htm", "one.htm");
        LinkRecord* two = addRecord(live, "http://h/two.htm", "two.htm");
        ASSERT_TRUE(journal.flush());
        before = readWholeFile(path);
        two->Status = StatusFetched;
        journalRecordState(live, *two);
        journal.close();
        whole = readWholeFile(path);
    }
    ASSERT_GT(whole.size(), before.size() + 8);
    LinkTable first;
    const int recordsBefore = replayJournal(first, path).records;

    auto playsOnlyTheFirst = [&](const std::string& bytes, const std::string& what) {
        SCOPED_TRACE(what);
        writeWholeFile(path, bytes);
        LinkTable table;
        const JournalReplay replay = replayJournal(table, path);
        EXPECT_TRUE(replay.found);
        EXPECT_EQ(replay.validLength, static_cast<std::int64_t>(before.size()));
        EXPECT_NE(lookupRecord(table, "http://h/one.htm"), nullptr);
        const LinkRecord* two = lookupRecord(table, "http://h/two.htm");
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(two->Status, StatusNew);
        EXPECT_FALSE(two->StoredBeforeStop);
    };
    for (std::size_t cut = before.size(); cut < whole.size(); ++cut)
        playsOnlyTheFirst(whole.substr(0, cut), "cut at " + std::to_string(cut));
    std::string zeros = whole;
    std::fill(zeros.begin() + static_cast<long>(before.size()), zeros.end(), '\0');
    playsOnlyTheFirst(zeros, "tail of zeros");
    for (std::size_t at : {before.size() + 4, before.size() + 20, whole.size() - 1}) {
        std::string flipped = whole;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        playsOnlyTheFirst(flipped, "byte " + std::to_string(at) + " changed");
    }
    std::string tooLong = whole;
    tooLong[before.size() + 3] = '\x7F';  // a length past any record
    playsOnlyTheFirst(tooLong, "length past the limit");

    // Opened after the whole records, the journal's next record follows them and is read.
    writeWholeFile(path, whole.substr(0, whole.size() - 3));
    LinkTable resumed;
    const JournalReplay replay = replayJournal(resumed, path);
    {
        CrawlJournal journal;
        ASSERT_TRUE(journal.open(path, replay.validLength));
        resumed.Journal = &journal;
        stored(resumed, "http://h/three.htm", "three.htm");
    }
    LinkTable table;
    const JournalReplay after = replayJournal(table, path);
    EXPECT_EQ(after.validLength, static_cast<std::int64_t>(readWholeFile(path).size()));
    EXPECT_GT(after.records, recordsBefore);
    EXPECT_NE(lookupRecord(table, "http://h/one.htm"), nullptr);
    EXPECT_EQ(lookupRecord(table, "http://h/two.htm")->Status, StatusNew);
    EXPECT_NE(lookupRecord(table, "http://h/three.htm"), nullptr);
}

// A journal of some megabytes is read in pieces: records across the pieces' edges are read whole.
TEST(CrawlJournal, ALongJournalIsPlayedWhole) {
    TempDir dir;
    const std::string path = dir.file("site.journal");
    constexpr int Records = 2500;
    {
        LinkTable live;
        CrawlJournal journal;
        ASSERT_TRUE(journal.open(path, 0));
        live.Journal = &journal;
        for (int i = 0; i < Records; ++i) {
            LinkRecord* record =
                stored(live, "http://h/" + std::to_string(i) + ".htm", std::to_string(i) + ".htm");
            record->setTitle(live.Texts, std::string(1000 + i % 977, static_cast<char>('a' + i % 26)));
            journalRecordState(live, *record);
        }
    }
    ASSERT_GT(readWholeFile(path).size(), 3u << 20);
    LinkTable table;
    const JournalReplay replay = replayJournal(table, path);
    EXPECT_EQ(replay.validLength, static_cast<std::int64_t>(readWholeFile(path).size()));
    EXPECT_EQ(replay.stored, Records);
    for (int i : {0, 1047, Records - 1}) {
        const LinkRecord* record = lookupRecord(table, "http://h/" + std::to_string(i) + ".htm");
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record->title(), std::string(1000 + i % 977, static_cast<char>('a' + i % 26)));
    }
}

TEST(CrawlJournal, AFileWithoutTheSignatureIsNoJournal) {
    TempDir dir;
    const std::string path = dir.file("site.journal");
    for (const std::string& bytes : {std::string(), std::string("\x1AJRNL\r\n"), std::string(64, 'x')}) {
        writeWholeFile(path, bytes);
        LinkTable table;
        EXPECT_FALSE(replayJournal(table, path).found) << bytes.size();
        EXPECT_EQ(table.Records.count(), 0);
    }
    LinkTable table;
    EXPECT_FALSE(replayJournal(table, dir.file("missing.journal")).found);
    EXPECT_EQ(journalPathFor("/x/site.b3"), "/x/site.journal");
}

// What a kill takes is what waits in memory: stored outcomes are handed to the system in batches
// small enough that at every moment far fewer than 1% of them (or 5) wait.
TEST(CrawlJournal, AKillLosesFewerThanOnePercentOfTheStoredOutcomes) {
    TempDir dir;
    const std::string path = dir.file("site.journal");
    LinkTable live;
    CrawlJournal journal;
    ASSERT_TRUE(journal.open(path, 0));
    live.Journal = &journal;
    for (int i = 1; i <= 3000; ++i) {
        // Each stored page brings a few links, queued and named: they wait with it.
        for (int k = 0; k < 3; ++k) {
            const std::string link = "http://h/l" + std::to_string(i) + "-" + std::to_string(k) + ".htm";
            addRecord(live, link, "l" + std::to_string(i) + "-" + std::to_string(k) + ".htm");
        }
        stored(live, "http://h/p" + std::to_string(i) + ".htm", "p" + std::to_string(i) + ".htm");
        if (i % 97 == 0 || i < 10) {
            LinkTable onDisk;
            const JournalReplay replay = replayJournal(onDisk, path);
            const int lost = i - replay.stored;
            EXPECT_LE(lost, std::max(5, i / 100)) << "after " << i;
            EXPECT_LT(lost, std::max(1, i / 200) + 1) << "after " << i;
        }
    }
}

}  // namespace
}  // namespace arv
