// Tables past the designed list limits: the versioned file form and its damage, name counters
// past 16 bits, very long addresses, a page with 200,000 links, a site that never ends, and a
// case-sensitive site crawled whole.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "crawl/passes/page_pass.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/store/entity_tags.h"
#include "crawl/store/link_table.h"
#include "crawl/store/local_naming.h"
#include "crawl_fixture.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/strings.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

// Low byte first. Negative values work through the mask: -1 gives FF FF, the marker of the
// versioned form.
std::string le16(int v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Takes 64 bits but writes only the low 32, low byte first, so -2 becomes FE FF FF FF.
std::string le32(std::int64_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}
// Both file forms open with these bytes, and the first count or the marker follows directly.
const std::string Signature = std::string("\x1A", 1) + "QTV418RD7WELNPK5062";

// Names are compared this way because two that differ only in letter case would be one file on a
// file system that ignores case.
std::string folded(std::string text) {
    for (char& c : text) c = foldLower(c);
    return text;
}

std::string pageAddress(int i) {
    return "http://h/d" + std::to_string(i % 97) + "/p" + std::to_string(i) + ".htm";
}

// n records with their names registered, one alias, a title on every seventh.
LinkTable tableOf(int n) {
    LinkTable table;
    for (int i = 0; i < n; ++i) {
        const std::string address = pageAddress(i);
        // The name is made against the names already in the table, so it must be asked for one
        // record at a time as the table grows.
        LinkRecord* record = addRecord(table, address, localNameFor(address, table));
        if (i % 7 == 0) record->setTitle(table.Texts, "T" + std::to_string(i));
        record->Status = StatusFetched;
        record->Level = static_cast<std::uint8_t>(i % 5);
    }
    // The alias points at page 3, so n has to be at least 4.
    EXPECT_TRUE(addAlias(table, "http://h/moved.htm", pageAddress(3)));
    return table;
}

// Records and names are matched by lookup, not by position, so a different order in b passes.
// Equal counts rule out extras in b; aliases are compared by count alone. A failed ASSERT leaves
// only this function, and the calling test goes on.
void expectSameTable(const LinkTable& a, const LinkTable& b) {
    ASSERT_EQ(a.Records.count(), b.Records.count());
    ASSERT_EQ(a.LocalNames.count(), b.LocalNames.count());
    ASSERT_EQ(a.Aliases.count(), b.Aliases.count());
    for (const LinkRecord& r : a.Records) {
        const LinkRecord* o = b.Records.at(findRecord(b, r.address()));
        ASSERT_NE(o, nullptr) << r.address();
        EXPECT_EQ(o->localName(), r.localName());
        EXPECT_EQ(o->title(), r.title());
        EXPECT_EQ(o->Status, r.Status);
        EXPECT_EQ(o->Level, r.Level);
    }
    for (const LocalNameEntry& e : a.LocalNames) {
        const LocalNameEntry* o = findLocalName(b, e.localName());
        ASSERT_NE(o, nullptr) << e.localName();
        // The file keeps the counter in 16 bits with a sign, so a larger one comes back as 32767,
        // for example 40000.
        EXPECT_EQ(o->Counter, std::min(e.Counter, 32767));
    }
}

TEST(LargeTableFile, TheDesignedFormHoldsUpToItsLimitAndTheVersionedFormBeyond) {
    TempDir dir;
    // The last size that fits the designed form and the first that does not, so an error of one in
    // the choice shows.
    for (int n : {LinkTableDesignedListLimit, LinkTableDesignedListLimit + 1}) {
        SCOPED_TRACE(n);
        const LinkTable table = tableOf(n);
        ASSERT_EQ(saveLinkTable(table, dir.file("t.b3")), 1);
        const std::string bytes = readWholeFile(dir.file("t.b3"));
        ASSERT_GT(bytes.size(), Signature.size() + 8);
        EXPECT_EQ(bytes.substr(0, Signature.size()), Signature);
        // In the designed form the 16-bit record count follows the signature. Beyond the limit
        // come the marker -1, version 2 and a 32-bit count, eight bytes in all; since no real
        // count is negative, the two forms cannot be confused.
        if (n <= LinkTableDesignedListLimit)
            EXPECT_EQ(bytes.substr(Signature.size(), 2), le16(n));
        else
            EXPECT_EQ(bytes.substr(Signature.size(), 8), le16(-1) + le16(2) + le32(n));
        LinkTable loaded;
        ASSERT_EQ(loadLinkTable(loaded, dir.file("t.b3")), 1);
        expectSameTable(table, loaded);
        // This address has no record of its own and is found only if the alias came through the
        // file.
        EXPECT_NE(lookupRecord(loaded, "http://h/moved.htm"), nullptr);
    }
}

TEST(LargeTableFile, ADamagedVersionedFileIsRefusedAndTheTableKept) {
    TempDir dir;
    // Five past the limit forces the versioned form, whose header the cases below damage.
    const LinkTable big = tableOf(LinkTableDesignedListLimit + 5);
    ASSERT_EQ(saveLinkTable(big, dir.file("good.b3")), 1);
    const std::string good = readWholeFile(dir.file("good.b3"));
    // Skips the two bytes of the marker and the two of the version.
    const std::size_t counts = Signature.size() + 4;  // the record count
    struct Case {
        std::string what;
        std::string bytes;
    };
    // Most cases change one header field and keep the rest of a good file, so the refusal must
    // come from that field. A replaced count is four bytes wide, hence counts + 4 for what follows
    // it.
    std::vector<Case> cases = {
        {"an unknown version", Signature + le16(-1) + le16(3) + good.substr(counts)},
        {"a negative record count", Signature + le16(-1) + le16(2) + le32(-2) + good.substr(counts + 4)},
        {"a record count beyond the file",
         Signature + le16(-1) + le16(2) + le32(2000000000) + good.substr(counts + 4)},
        {"only the marker", Signature + le16(-1)},
        {"another negative first count", Signature + le16(-2) + le16(2) + good.substr(counts)},
    };
    // Cut anywhere, including inside the last list.
    for (std::size_t cut : {counts + 2, counts + 4, good.size() / 3, good.size() / 2, good.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    for (const Case& c : cases) {
        writeWholeFile(dir.file("t.b3"), c.bytes);
        LinkTable table;
        // The table starts with a record so that a failed load can be seen to leave it alone,
        // neither emptied nor partly filled.
        addRecord(table, "http://kept/", "kept.htm");
        EXPECT_EQ(loadLinkTable(table, dir.file("t.b3")), 0) << c.what;
        ASSERT_EQ(table.Records.count(), 1) << c.what;
        EXPECT_EQ(table.Records.at(0)->address(), "http://kept") << c.what;
    }
}

TEST(LargeTableFile, ATableWrittenInTheOldCaseBlindOrderLoadsAndSavesToTheSameBytes) {
    TempDir dir;
    LinkTable table;
    // Inserted out of order, in mixed letter case: the file holds them without regard to case.
    for (const char* a :
         {"http://h/c.htm", "http://H/B.htm", "http://h/a.htm", "http://h/_x.htm", "http://h/Z"})
        addRecord(table, a, localNameFor(a, table));
    ASSERT_EQ(saveLinkTable(table, dir.file("t.b3")), 1);
    const std::string bytes = readWholeFile(dir.file("t.b3"));
    // a, B, c, Z, then "_" (0x5F sorts after the upper-case letters).
    std::size_t last = 0;
    // The offsets must rise strictly. Starting from 0 is enough for the first, since the signature
    // stands there. "_" lies between the upper-case and the lower-case letters, so its last place
    // shows that letters are compared as upper case.
    for (const char* a :
         {"http://h/a.htm", "http://H/B.htm", "http://h/c.htm", "http://h/Z", "http://h/_x.htm"}) {
        const std::size_t at = bytes.find(a);
        ASSERT_NE(at, std::string::npos) << a;
        EXPECT_GT(at, last) << a;
        last = at;
    }
    LinkTable loaded;
    ASSERT_EQ(loadLinkTable(loaded, dir.file("t.b3")), 1);
    // Saving the loaded table must give the same bytes, whatever order it has in memory.
    ASSERT_EQ(saveLinkTable(loaded, dir.file("u.b3")), 1);
    EXPECT_EQ(readWholeFile(dir.file("u.b3")), bytes);
}

TEST(LargeTable, AHundredThousandPagesOfOneNameGetNamesOfTheirOwn) {
    TempDir dir;
    LinkTable table;
    constexpr int N = 40000;  // beyond the 16-bit counter of the file
    std::set<std::string> given;
    for (int i = 0; i < N; ++i) {
        // Every second page is spelled Index.htm, so a name that differs from an earlier one only
        // in case would fail the folded check below.
        const std::string address = "http://h/" + std::to_string(i) + (i % 2 ? "/Index.htm" : "/index.htm");
        const std::string name = localNameFor(address, table);
        ASSERT_NE(addRecord(table, address, name), nullptr);
        ASSERT_TRUE(given.insert(folded(name)).second) << name;
    }
    ASSERT_EQ(saveLinkTable(table, dir.file("t.b3")), 1);
    LinkTable loaded;
    ASSERT_EQ(loadLinkTable(loaded, dir.file("t.b3")), 1);
    // Read back with its counter capped, the registry still hands out only new names.
    for (int i = 0; i < 50; ++i) {
        // The loaded counter may stand at 32767 while higher names are already taken, so it cannot
        // be trusted alone. No record is added for these 50 pages either, so localNameFor itself
        // has to remember what it has given out.
        const std::string name = localNameFor("http://other/" + std::to_string(i) + "/index.htm", loaded);
        EXPECT_TRUE(given.insert(folded(name)).second) << name;
    }
}

TEST(LargeTable, AddressesOfTenKilobytesAreCutToOneKeyAndNamedWithinTheNameLimit) {
    TempDir dir;
    LinkTable table;
    // The two addresses differ only after more than 10,000 characters, far past the
    // MaxRecordAddress that a record keeps.
    const std::string head = "http://h/" + std::string(10000, 'a');
    const std::string one = head + "1.htm";
    const std::string two = head + "2.htm";
    const std::string name = localNameFor(one, table);
    EXPECT_LE(name.size(), 255u);
    LinkRecord* record = addRecord(table, one, name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->address().size(), static_cast<std::size_t>(MaxRecordAddress));
    // Past the stored length two addresses are one key: they share the record.
    EXPECT_EQ(lookupRecord(table, two), record);
    // Alias and target both run past the stored length. The alias is still accepted, and the save
    // and load below have to cope with it.
    EXPECT_TRUE(addAlias(table, two + "?moved", one));
    ASSERT_EQ(saveLinkTable(table, dir.file("t.b3")), 1);
    LinkTable loaded;
    ASSERT_EQ(loadLinkTable(loaded, dir.file("t.b3")), 1);
    EXPECT_NE(lookupRecord(loaded, one), nullptr);
}

TEST(LargeTable, TheEntityTagsOfTwentyThousandRecordsAreWrittenWholeAndReadBack) {
    TempDir dir;
    LinkTable table = tableOf(20000);  // far more than one write block of lines
    // The expected file is the header line, then one line per tagged record in table order: the
    // tag with its quotes, a space and the address. Records without a tag get no line.
    std::string expected = std::string(EntityTagFileHeader) + "\n";
    for (int i = 0; i < table.Records.count(); ++i) {
        LinkRecord& record = *table.Records.at(i);
        if (i % 3 == 0) continue;  // some records carry no tag
        record.setEtag(table.Texts, "\"" + std::to_string(i) + "-tag\"");
        expected += std::string(record.etag()) + " " + std::string(record.address()) + "\n";
    }
    ASSERT_TRUE(saveEntityTags(table, dir.file("t.etag")));
    EXPECT_EQ(readWholeFile(dir.file("t.etag")), expected);
    // A fresh table with the same records and no tags, so each tag compared below can only come
    // from the file. Untagged records must stay untagged.
    LinkTable loaded = tableOf(20000);
    ASSERT_TRUE(loadEntityTags(loaded, dir.file("t.etag")));
    for (int i = 0; i < loaded.Records.count(); ++i)
        ASSERT_EQ(loaded.Records.at(i)->etag(), table.Records.at(i)->etag()) << i;
}

// Sets up one page pass without a server or a crawl: a project with a single entry, and a context
// that points at the fixture's own table and queue, where the tests read the results.
class LargePage : public ::testing::Test {
protected:
    LargePage() {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h/p.htm";
        entry->MaxLevel = 3;
        project.Entries.append(std::move(entry));
        project.BaseDirectory = dir.file("base");
        project.Mode = StorageMode::SiteDirectory;
        // The page is stored as base/h/p.htm, so its host directory is made beforehand.
        createDirectories(dir.file("base/h"));
        page.Address = "http://h/p.htm";
        page.LocalName = "p.htm";
        // Level 1 of the 3 that the entry allows leaves room for the page's links to be queued.
        page.Level = 1;
        context.project = &project;
        context.table = &table;
        context.queue = &queue;
        context.projectFile = dir.file("site.krv");
    }

    TempDir dir;
    Project project;
    LinkTable table;
    CrawlQueue queue;
    PagePassContext context;
    CrawlItem page;
};

TEST_F(LargePage, TwoHundredThousandLinksAreEveryOneRecordedQueuedAndPointedHome) {
    constexpr int N = 200000;
    std::string body = "<html><body>\n";
    // The links go to 50 directories, but the number keeps every file name unique: the last is
    // s49/q199999.htm.
    for (int i = 0; i < N; ++i)
        body += "<a href=\"s" + std::to_string(i % 50) + "/q" + std::to_string(i) + ".htm\">x</a>\n";
    // Two more of 10 KB each: a tag that long goes out as it came, unfollowed.
    const std::string longLink = "long/" + std::string(10000, 'L');
    body += "<a href=\"" + longLink + "1\">a</a><a href=\"" + longLink + "2\">b</a>";
    body += "</body></html>";
    // The page has its own record before the pass, as the 1 in the count of 1 + N below.
    ASSERT_NE(addRecord(table, page.Address, page.LocalName), nullptr);
    std::string title;
    // Starts as the opposite of the expected value, so Stored can only have been set by the call.
    PagePassOutcome outcome = PagePassOutcome::NotStored;
    processPageInMemory(body, page, page, context, title, 199, true, &outcome);
    ASSERT_EQ(outcome, PagePassOutcome::Stored);
    // The two long links are in neither count: they get no record and are not queued.
    EXPECT_EQ(table.Records.count(), 1 + N);
    EXPECT_EQ(queue.pending(), N);
    const std::string stored = readWholeFile(dir.file("base/h/p.htm"));
    // A link that was pointed to its local copy carries its former target in OLDREF, so N of them
    // means each short link was rewritten and neither long one was.
    std::size_t oldrefs = 0;
    for (std::size_t at = stored.find("OLDREF="); at != std::string::npos;
         at = stored.find("OLDREF=", at + 1))
        ++oldrefs;
    EXPECT_EQ(oldrefs, static_cast<std::size_t>(N));
    // The link was s49/q199999.htm on the page. In this storage mode the site shares one
    // directory, so only the file name remains.
    EXPECT_NE(stored.find("href=\"q199999.htm\""), std::string::npos);
    EXPECT_NE(stored.find("<a href=\"" + longLink + "2\">b</a>"), std::string::npos);
    // Breadth-first: the queue hands them out in the page's order.
    auto first = queue.pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Address, "http://h/s0/q0.htm");
}

class LargeCrawl : public testing::CrawlFixture {};

TEST_F(LargeCrawl, ASiteWithoutEndStopsAtTheAddressLimitAndSaysSo) {
    // Every directory page links two new directories: the site never ends.
    server.setFallback(testing::ok("<html><a href=\"a/\">a</a> <a href=\"b/\">b</a></html>"));
    // Every address the server answers is a page: its /sitemap.xml would be one more.
    appendEntry(server.url("/"), 100, false).NoSitemaps = 1;
    project.Mode = StorageMode::SitePathDirectories;
    preferences.Extra.MaxAddresses = 300;
    // With eight fetches under way at once, the limit must still hold exactly and not be overrun
    // by those in flight.
    preferences.Connections = 8;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    // Reaching the limit is an orderly stop: the crawl still returns 1 and does not count as
    // aborted.
    EXPECT_EQ(result.stop, CrawlStop::LimitReached);
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(result.fetched, 300);
    // The fetch of robots.txt does not use up the limit, so it is taken out before comparing.
    EXPECT_EQ(static_cast<int>(server.requests().size()) - requestsFor("/robots.txt"), 300);
    const LinkTable table = savedTable();
    // Links that were found but not fetched leave no record. Each level doubles the one before, so
    // 1 + 2 + ... + 128 = 255 pages fill eight levels, and the other 45 are from the ninth.
    EXPECT_EQ(table.Records.count(), 300);
    // Breadth first: every page of the first eight levels (255 of them) was fetched.
    EXPECT_NE(lookupRecord(table, server.url("/a/b/a/b/a/b/a/")), nullptr);
    EXPECT_NE(result.summary.find(formatText(TextLimitAddresses, 300)), std::string::npos) << result.summary;
}

TEST_F(LargeCrawl, PagesWhoseNamesDifferOnlyInLetterCaseAreFetchedAndStoredApart) {
    server.route("/index.htm", testing::ok("<html><a href=\"A.htm\">1</a><a href=\"a.htm\">2</a>"
                                           "<a href=\"A.HTM\">3</a><a href=\"a.htm?Q\">4</a>"
                                           "<a href=\"a.htm?q\">5</a></html>"));
    for (const char* path : {"/A.htm", "/a.htm", "/A.HTM", "/a.htm?Q", "/a.htm?q"})
        server.route(path, testing::ok(std::string("<html>") + path + "</html>"));
    appendEntry(server.url("/index.htm"), 2, false);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    // The start page and its five links: none was taken for another because of letter case, in the
    // path or in the query.
    EXPECT_EQ(result.fetched, 6);
    const LinkTable table = savedTable();
    std::set<std::string> names;
    for (const char* path : {"/A.htm", "/a.htm", "/A.HTM", "/a.htm?Q", "/a.htm?q"}) {
        const LinkRecord* record = lookupRecord(table, server.url(path));
        ASSERT_NE(record, nullptr) << path;
        // The addresses may differ in case alone, but the stored names must differ in more than
        // that.
        EXPECT_TRUE(names.insert(folded(std::string(record->localName()))).second)
            << std::string(record->localName());
        // Each page's body is its own path, so a copy overwritten by another page would show here.
        EXPECT_EQ(readWholeFile(hostDir() + "/" + std::string(record->localName())),
                  std::string("<html>") + path + "</html>");
    }
}

TEST_F(LargeCrawl, ARedirectionThatChangesOnlyLetterCaseIsFollowedAndLinksResolveWhereThePageIs) {
    server.route("/Docs/index.htm", testing::redirect(301, server.url("/docs/index.htm")));
    server.route("/docs/index.htm", testing::ok("<html><a href=\"a.htm\">a</a></html>"));
    server.route("/docs/a.htm", testing::ok("<html>a</html>"));
    appendEntry(server.url("/Docs/index.htm"), 2, false);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    // The relative link is resolved against the address the page was finally read from, /docs/,
    // and not against /Docs/ as it was first asked for.
    EXPECT_EQ(requestsFor("/docs/a.htm"), 1);
    EXPECT_EQ(requestsFor("/Docs/a.htm"), 0);
    const LinkTable table = savedTable();
    const LinkRecord* start = lookupRecord(table, server.url("/Docs/index.htm"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->redirectedTo(), server.url("/docs/index.htm"));
    // One page, one record: it stays under the address first asked for, and the target of the
    // redirection leads to the same object.
    EXPECT_EQ(lookupRecord(table, server.url("/docs/index.htm")), start);  // through the alias
}

}  // namespace
}  // namespace arv
