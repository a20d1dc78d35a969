/*
 * Checks how the link table turns addresses into keys, finds records by them, and keeps its three
 * lists (records, local names and aliases) in memory and in the ".b3" file. The first tests work
 * on tables filled in memory. The file tests share a byte layout built by hand with le16, counted
 * and Signature: saving is compared with it, and loading is fed whole, cut and damaged versions of
 * it. Each test makes its own table, and the file tests write inside a TempDir, so they do not
 * depend on order. The last test changes the process's file-size limit and signal handling and
 * puts both back.
 */
#include "crawl/store/link_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "support/record_list.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

// The record at index i; a missing one fails the test and reads as an empty record.
LinkRecord& recordAt(const LinkTable& table, int i) {
    // Static because a reference to it is returned. EXPECT_NE does not stop the test, so the
    // caller goes on to use the result and needs a real record even when the index has none.
    static LinkRecord none;
    LinkRecord* record = table.Records.at(i);
    EXPECT_NE(record, nullptr) << "no record at " << i;
    return record ? *record : none;
}

TEST(NormaliseAddress, DropsFragmentAndRootPathOnly) {
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"http://h/a.htm#top", "http://h/a.htm"},
        {"http://h/", "http://h"},
        {"http://h/#top", "http://h"},
        {"http://h", "http://h"},
        {"http://h/?q", "http://h?q"},
        {"http://h/d/", "http://h/d/"},
        {"http://h/a.htm?x=1#f", "http://h/a.htm?x=1"},
        {"#only", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normaliseAddress(c.address), c.key) << c.address;
}

TEST(NormaliseAddress, CutsAtTheStoredAddressLimit) {
    // 9 + 3000 = 3009 characters, enough to pass the limit; the key must come out at exactly
    // MaxRecordAddress.
    const std::string longAddress = "http://h/" + std::string(3000, 'a');
    EXPECT_EQ(normaliseAddress(longAddress).size(), static_cast<std::size_t>(MaxRecordAddress));
}

TEST(LinkTable, LookupsFoldSchemeAndHostCaseButNotPathOrQuery) {
    LinkTable table;
    ASSERT_NE(addRecord(table, "http://Example/Dir/Page.htm?Q=A", "page.cgi"), nullptr);
    ASSERT_NE(addRecord(table, "http://other/", "other_.htm"), nullptr);
    ASSERT_NE(addRecord(table, "http://User:Pw@h/x", "x.htm"), nullptr);
    struct Case {
        const char* address;
        bool found;
    };
    const Case cases[] = {
        {"http://Example/Dir/Page.htm?Q=A", true},
        {"HTTP://EXAMPLE/Dir/Page.htm?Q=A#sec", true},
        {"http://example/Dir/Page.htm?Q=A", true},
        {"http://example/dir/Page.htm?Q=A", false},  // a case-sensitive server tells these apart
        {"http://example/Dir/PAGE.HTM?Q=A", false},
        {"http://example/Dir/Page.htm?q=a", false},
        {"http://other", true},
        {"http://OTHER/#x", true},
        {"http://User:Pw@H/x", true},
        {"http://user:pw@h/x", true},  // a userinfo is no part of the key
        {"http://h/x", true},
        {"http://example/Dir/Page.html?Q=A", false},
    };
    for (const Case& c : cases) EXPECT_EQ(findRecord(table, c.address) >= 0, c.found) << c.address;
    // This record comes first both in order of adding and in key order, so index 0 does not depend
    // on which of the two the table uses.
    EXPECT_EQ(findRecord(table, "HTTP://EXAMPLE/Dir/Page.htm?Q=A"), 0);
    EXPECT_EQ(lookupRecord(table, "http://h/x")->address(), "http://h/x");  // no password is stored
}

// Runs through all 169 ordered pairs of the 13 keys, each key against itself included. A sorted
// search is only sound if the order gives 0 exactly where the equality test says the keys are the
// same.
TEST(AddressKeys, EqualityAndOrderAgree) {
    const char* keys[] = {"http://h/a",  "HTTP://H/a",     "http://h/A",    "http://H/A", "http://h/b",
                          "http://h/B",  "http://g",       "http://h",      "x:y",        "X:y",
                          "http://h/a?", "http://u:P@h/a", "http://u:p@h/a"};
    for (const char* a : keys) {
        for (const char* b : keys) {
            const int order = compareAddressKeys(a, b);
            EXPECT_EQ(order == 0, sameAddressKey(a, b)) << a << " " << b;
            // Swapping the arguments must swap the sign; an order that answered "less" both ways
            // would leave the place of a key undefined.
            const bool reversed = compareAddressKeys(b, a) > 0;
            EXPECT_EQ(order < 0, reversed) << a << " " << b;
            // Keys in a different order without letter case keep that order (tables written before).
            if (compareNoCase(a, b) != 0) {
                EXPECT_EQ(order < 0, compareNoCase(a, b) < 0) << a << " " << b;
            }
        }
    }
}

TEST(LinkTable, NewRecordDefaultsAndExistingAddressAnswersItsRecord) {
    LinkTable table;
    LinkRecord* first = addRecord(table, "http://h/a.htm#frag", "a.htm");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->address(), "http://h/a.htm");
    EXPECT_EQ(first->localName(), "a.htm");
    EXPECT_EQ(first->Status, StatusNew);
    EXPECT_EQ(first->Level, 0);
    EXPECT_TRUE(first->Scheduled);
    EXPECT_FALSE(first->RemovalCandidate);
    EXPECT_NE(first->FirstSeen.year, 0);
    first->setTitle(table.Texts, "kept");
    // Same key as the first record, so no record is made and the offered name "a0.htm" is ignored.
    // A caller has to read the name from the record it gets back and not assume its own was taken.
    LinkRecord* again = addRecord(table, "HTTP://H/a.htm", "a0.htm");
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->localName(), "a.htm");
    EXPECT_EQ(table.Records.count(), 1);
    // The path differs in letter case, which makes this a second address with a record of its own.
    LinkRecord* other = addRecord(table, "http://h/A.HTM", "A0.HTM");
    EXPECT_NE(other, first);
    EXPECT_EQ(table.Records.count(), 2);
    EXPECT_EQ(first->title(), "kept");  // adding moved no record
}

TEST(LinkTable, AliasesLeadTheRedirectedAddressToTheRequestedRecord) {
    LinkTable table;
    LinkRecord* requested = addRecord(table, "http://a/start.htm", "start.htm");
    // The address landed on comes first, the one requested second. Swapping them would lead
    // lookups the wrong way.
    EXPECT_TRUE(addAlias(table, "http://b/landing.htm", "http://a/start.htm"));
    // The first pair wins.
    EXPECT_FALSE(addAlias(table, "http://B/landing.htm", "http://c/x.htm"));
    EXPECT_EQ(lookupRecord(table, "http://b/landing.htm"), requested);
    EXPECT_EQ(lookupRecord(table, "HTTP://B/landing.htm"), requested);
    EXPECT_EQ(lookupRecord(table, "http://b/Landing.htm"), nullptr);
    // findRecord searches the records alone and answers -1 here, while lookupRecord above also
    // follows aliases. Code that must accept a redirected address cannot rely on findRecord.
    EXPECT_EQ(findRecord(table, "http://b/landing.htm"), -1);
    // The alias key is the address as given, not its normalised form.
    EXPECT_EQ(resolveRecord(table, "http://b/landing.htm#x"), -1);
    EXPECT_EQ(resolveRecord(table, "http://nowhere/"), -1);
    ASSERT_NE(findAlias(table, "http://B/landing.htm"), nullptr);
    EXPECT_EQ(findAlias(table, "http://B/landing.htm")->RequestedAddress, "http://a/start.htm");
}

TEST(LinkTable, FlagsOverEveryRecord) {
    LinkTable table;
    addRecord(table, "http://h/1", "1.htm");
    addRecord(table, "http://h/2", "2.htm");
    addRecord(table, "http://h/3", "3.htm");
    setAllRemovalCandidates(table, true);
    EXPECT_EQ(countRemovalCandidates(table, true), 3);
    recordAt(table, 1).RemovalCandidate = false;
    EXPECT_EQ(countRemovalCandidates(table, true), 2);
    EXPECT_EQ(countRemovalCandidates(table, false), 1);
    setAllScheduled(table, false);
    for (const LinkRecord& r : table.Records) EXPECT_FALSE(r.Scheduled);
}

// Names are compared without any letter case, unlike address paths, so "Index.htm" and "INDEX.HTM"
// cannot both be registered. A refusal is a null pointer and leaves the first entry and its
// counter as they were.
TEST(LinkTable, RegistryRefusesTwiceTheSameNameInAnyCase) {
    LinkTable table;
    EXPECT_NE(registerLocalName(table, "Index.htm"), nullptr);
    EXPECT_EQ(registerLocalName(table, "INDEX.HTM"), nullptr);
    ASSERT_NE(findLocalName(table, "index.htm"), nullptr);
    EXPECT_EQ(findLocalName(table, "index.htm")->Counter, 0);
    EXPECT_EQ(findLocalName(table, "other.htm"), nullptr);
}

// The stem loses its directory and only its last extension, in any letter case: "my.site.krv"
// gives "my.site". A dot in a directory name, as in "/p.d/noext", does not count as an extension,
// and a slash ending the base directory is not doubled.
TEST(LinkTablePath, BaseDirectoryAndProjectStem) {
    EXPECT_EQ(linkTablePath("/home/u/projects/news.KRV", "/srv/web"), "/srv/web/news.b3");
    EXPECT_EQ(linkTablePath("news.krv", "/srv/web/"), "/srv/web/news.b3");
    EXPECT_EQ(linkTablePath("/p/my.site.krv", "/w"), "/w/my.site.b3");
    EXPECT_EQ(projectFileStem("/p.d/noext"), "noext");
}

// ---- the ".b3" file ----

std::string le16(int v) {
    // Low byte first: 1994 is 0x07CA and gives CA 07. Negative values come out in two's
    // complement, so -5 gives FB FF, which the tests of damaged counts use.
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// The length goes in front and no terminator follows, so an empty text is two zero bytes.
std::string counted(const std::string& text) { return le16(static_cast<int>(text.size())) + text; }

const std::string Signature = std::string("\x1A", 1) + "QTV418RD7WELNPK5062";

// Must agree field by field with fixtureBytes; a value changed in one has to be changed in the
// other, or the save and load tests fail.
void fillFixture(LinkTable& table) {
    LinkRecord* r = addRecord(table, "http://h/a.htm", "a.htm");
    r->setRedirectedTo(table.Texts, "http://h/b.htm");
    r->Status = StatusFetched;
    r->Binary = 0;
    r->setTitle(table.Texts, "T");
    r->Level = 2;
    r->EntryIndex = 3;
    r->FirstSeen = DateStamp{6, 11, 1994, 8, 49, 37};
    registerLocalName(table, "a.htm");
    addAlias(table, "http://h/b.htm", "http://h/a.htm");
}

// After the signature come three lists, each led by a 16-bit count: records, local names with
// their counters, and alias pairs. Texts carry their own length and the other fields have fixed
// widths, so a reader that gets one field wrong misreads everything after it. The whole comes to
// 132 bytes.
std::string fixtureBytes() {
    std::string b = Signature;
    b += le16(1);
    b += counted("http://h/a.htm") + counted("a.htm") + counted("http://h/b.htm");
    b += '\x01';  // Status
    b += '\x00';  // Binary
    b += counted("T");
    b += '\x02';  // Level
    b += le16(3);
    // Ten bytes sit between the entry index and the date; without them the date would be read from
    // the wrong place.
    b += std::string(10, '\0');
    // The DateStamp from fillFixture: 6, 11, 1994 as CA 07, then 8, 49 (0x31), 37 (0x25) and a
    // closing zero. The length is given because a plain C string would end before that last zero.
    b += std::string("\x06\x0B\xCA\x07\x08\x31\x25\x00", 8);
    b += le16(1) + counted("a.htm") + le16(0);
    b += le16(1) + counted("http://h/b.htm") + counted("http://h/a.htm");
    return b;
}

TEST(LinkTableFile, EmptyTableIsSignatureAndThreeZeroCounts) {
    TempDir dir;
    LinkTable table;
    ASSERT_EQ(saveLinkTable(table, dir.file("t.b3")), 1);
    EXPECT_EQ(readWholeFile(dir.file("t.b3")), Signature + std::string(6, '\0'));
}

// A round trip alone would still pass if saving and loading shared the same mistake. Comparing
// with bytes built by hand pins the format itself.
TEST(LinkTableFile, SavesTheHandMadeLayoutByteForByte) {
    TempDir dir;
    LinkTable table;
    fillFixture(table);
    ASSERT_EQ(saveLinkTable(table, dir.file("t.b3")), 1);
    EXPECT_EQ(readWholeFile(dir.file("t.b3")), fixtureBytes());
}

TEST(LinkTableFile, LoadsTheHandMadeLayout) {
    TempDir dir;
    writeWholeFile(dir.file("t.b3"), fixtureBytes());
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, dir.file("t.b3")), 1);
    ASSERT_EQ(table.Records.count(), 1);
    const LinkRecord& r = recordAt(table, 0);
    EXPECT_EQ(r.address(), "http://h/a.htm");
    EXPECT_EQ(r.localName(), "a.htm");
    EXPECT_EQ(r.redirectedTo(), "http://h/b.htm");
    EXPECT_EQ(r.Status, StatusFetched);
    EXPECT_EQ(r.title(), "T");
    EXPECT_EQ(r.Level, 2);
    EXPECT_EQ(r.EntryIndex, 3);
    EXPECT_EQ(r.FirstSeen, (DateStamp{6, 11, 1994, 8, 49, 37}));
    ASSERT_NE(findLocalName(table, "A.HTM"), nullptr);
    // The record is reached through the loaded alias pair, so this also shows that the third list
    // was read.
    EXPECT_EQ(lookupRecord(table, "http://h/b.htm"), table.Records.at(0));
}

TEST(LinkTableFile, RecordsAreWrittenInKeyOrderAndSurviveARoundTrip) {
    TempDir dir;
    LinkTable table;
    // Added in neither key order nor byte order. Expected is g, a, B, z: "B.htm" follows "a.htm"
    // because letter case counts only between otherwise equal keys.
    const char* addresses[] = {"http://h/z.htm", "http://h/B.htm", "http://h/a.htm", "http://g/"};
    for (const char* a : addresses) addRecord(table, a, "n.htm");
    ASSERT_EQ(saveLinkTable(table, dir.file("t.b3")), 1);
    LinkTable loaded;
    ASSERT_EQ(loadLinkTable(loaded, dir.file("t.b3")), 1);
    ASSERT_EQ(loaded.Records.count(), 4);
    EXPECT_EQ(recordAt(loaded, 0).address(), "http://g");
    EXPECT_EQ(recordAt(loaded, 1).address(), "http://h/a.htm");
    EXPECT_EQ(recordAt(loaded, 2).address(), "http://h/B.htm");
    for (const char* a : addresses) EXPECT_GE(findRecord(loaded, a), 0) << a;
}

TEST(LinkTableFile, RefusesMissingForeignAndTruncatedFilesLeavingTheTableAlone) {
    TempDir dir;
    const std::string good = fixtureBytes();
    std::string foreign = good;
    foreign[5] = 'x';  // first byte right, signature text wrong
    std::string cases[] = {foreign, good.substr(0, 10), std::string("\x1A", 1)};
    // The table starts with one record so that a load which clears or partly fills it before
    // failing is noticed. An ASSERT inside the lambda leaves only the lambda, so the remaining
    // cases still run.
    auto check = [&](const std::string& bytes, const std::string& what) {
        writeWholeFile(dir.file("t.b3"), bytes);
        LinkTable table;
        addRecord(table, "http://kept/", "kept.htm");
        EXPECT_EQ(loadLinkTable(table, dir.file("t.b3")), 0) << what;
        ASSERT_EQ(table.Records.count(), 1) << what;
        EXPECT_EQ(recordAt(table, 0).address(), "http://kept") << what;
        EXPECT_EQ(table.LocalNames.count() + table.Aliases.count(), 0) << what;
    };
    for (const std::string& c : cases) check(c, "case of " + std::to_string(c.size()) + " bytes");
    // Every shorter prefix of a good file lacks a field or a list.
    for (std::size_t n = 0; n < good.size(); ++n) check(good.substr(0, n), "prefix " + std::to_string(n));
    LinkTable table;
    EXPECT_EQ(loadLinkTable(table, dir.file("missing.b3")), 0);
}

TEST(LinkTableFile, DamagedCountsNeverDerailTheLoad) {
    TempDir dir;
    auto load = [&](const std::string& bytes, LinkTable& table) {
        writeWholeFile(dir.file("t.b3"), bytes);
        return loadLinkTable(table, dir.file("t.b3"));
    };
    {  // a negative text count
        LinkTable table;
        // FB FF read without its sign would be 65531, far more than the five bytes that follow, so
        // the load has to fail under either reading.
        EXPECT_EQ(load(Signature + le16(1) + le16(-5) + "abcde", table), 0);
    }
    {  // a negative list count
        LinkTable table;
        EXPECT_EQ(load(Signature + le16(-1) + le16(0) + le16(0), table), 0);
    }
    {  // a title longer than its reading limit is cut, and the fields after it stay in step
        std::string b = Signature + le16(1) + counted("http://h/x") + counted("x.htm") + counted("");
        // The count says 2500 and all 2500 bytes are there. A reader that stopped at its limit
        // without skipping the rest would take a 't' (116) as the Level instead of the 4 below.
        b += std::string("\x01\x01", 2) + counted(std::string(2500, 't'));
        b += '\x04' + le16(7) + std::string(10, '\0') + std::string("\x01\x02\xD0\x07\x00\x00\x00\x00", 8);
        b += le16(0) + le16(0);
        LinkTable table;
        ASSERT_EQ(load(b, table), 1);
        const LinkRecord& r = recordAt(table, 0);
        EXPECT_EQ(r.title().size(), static_cast<std::size_t>(ReadCapacityAddress - 1));
        EXPECT_EQ(r.Level, 4);
        EXPECT_EQ(r.EntryIndex, 7);
        EXPECT_EQ(r.FirstSeen.year, 2000);
    }
}

TEST(LinkTableFile, OutOfOrderKeysAreSavedInOrderAndDuplicatesDropped) {
    TempDir dir;
    // Same field order as in fixtureBytes, with everything but the address and the local name
    // empty or zero.
    auto record = [](const std::string& address) {
        return counted(address) + counted("n.htm") + counted("") + std::string(2, '\0') + counted("") +
               std::string(1, '\0') + le16(0) + std::string(10, '\0') + std::string(8, '\0');
    };
    // The third address differs from the first only in the case of scheme and host, so it has the
    // same key and two of the three records remain.
    std::string b = Signature + le16(3) + record("http://h/z") + record("http://h/a") + record("HTTP://H/z");
    b += le16(3) + counted("z.htm") + le16(0) + counted("a.htm") + le16(0) + counted("Z.HTM") + le16(4);
    b += le16(0);
    writeWholeFile(dir.file("t.b3"), b);
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, dir.file("t.b3")), 1);
    ASSERT_EQ(table.Records.count(), 2);
    EXPECT_GE(findRecord(table, "http://h/z"), 0);
    EXPECT_GE(findRecord(table, "http://h/a"), 0);
    EXPECT_NE(findLocalName(table, "a.htm"), nullptr);
    ASSERT_NE(findLocalName(table, "z.htm"), nullptr);
    // Z.HTM is z.htm without letter case and is dropped; the records' n.htm is registered.
    EXPECT_EQ(table.LocalNames.count(), 3);
    // Counter 0 belongs to "z.htm" and 4 to the dropped "Z.HTM", which shows that the entry read
    // first is the one kept.
    EXPECT_EQ(findLocalName(table, "Z.htm")->Counter, 0);
    ASSERT_EQ(saveLinkTable(table, dir.file("u.b3")), 1);
    const std::string saved = readWholeFile(dir.file("u.b3"));
    EXPECT_EQ(saved.substr(0, Signature.size() + 2 + record("http://h/a").size()),
              Signature + le16(2) + record("http://h/a"));
}

TEST(LinkTableFile, NamesOfRecordsMissingFromTheRegistryAreRegisteredOnLoad) {
    TempDir dir;
    LinkTable table;
    // addRecord does not register the local name; that takes a separate call. A name left out
    // would be accepted by registerLocalName a second time, so loading fills the gap from the
    // records.
    addRecord(table, "http://a/index.htm", "index.htm");
    addRecord(table, "http://b/index.htm", "index0.htm");
    registerLocalName(table, "index.htm");  // the made name index0.htm is missing
    ASSERT_EQ(saveLinkTable(table, dir.file("t.b3")), 1);
    LinkTable loaded;
    ASSERT_EQ(loadLinkTable(loaded, dir.file("t.b3")), 1);
    EXPECT_NE(findLocalName(loaded, "index0.htm"), nullptr);
    EXPECT_EQ(loaded.LocalNames.count(), 2);
}

TEST(LinkTableFile, SaveAnswersZeroWhenTheFileCannotBeMade) {
    TempDir dir;
    LinkTable table;
    // The directories do not exist, and saving does not create them.
    EXPECT_EQ(saveLinkTable(table, dir.file("no/such/dir/t.b3")), 0);
}

TEST(LinkTableFile, AFailedWriteAnswersZeroAndKeepsThePreviousFile) {
    TempDir dir;
    const std::string path = dir.file("t.b3");
    writeWholeFile(path, fixtureBytes());
    LinkTable big;
    // Each record takes more than 50 bytes in the file, so 200 of them go well past the 4096 bytes
    // allowed below.
    for (int i = 0; i < 200; ++i) addRecord(big, "http://h/page" + std::to_string(i) + ".htm", "p.htm");
    // A file-size limit makes the writes fail the way a full disk does.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ ends the process by default. While it is ignored, a write past the limit returns an
    // error that saveLinkTable can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Copied from the old limits so that the hard limit stays as it was; only then can the soft
    // limit be raised again afterwards.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int saved = saveLinkTable(big, path);
    // The limit holds for the whole process, so it is put back before the checks, and before any
    // later test writes a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(saved, 0);
    // The old file must be there byte for byte, so a save may not truncate or overwrite it before
    // the new contents are completely written.
    EXPECT_EQ(readWholeFile(path), fixtureBytes());
}

}  // namespace
}  // namespace arv
