#include "crawl/store/local_naming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "crawl/store/storage_layout.h"
#include "support/strings.h"
#include "url/long_name.h"

namespace arv {
namespace {

TEST(LocalNameFor, NamesByAddressShape) {
    struct Case {
        const char* address;
        const char* name;
    };
    const Case cases[] = {
        {"http://www.example.com", "www_example_com.htm"},
        {"http://www.example.com/", "www_example_com.htm"},
        {"http://h:8080/", "h.htm"},
        {"http://h/dir/", "h.htm"},
        {"http://h/a/page.html", "page.html"},
        {"http://h/readme", "readme.htm"},
        {"http://h/name.", "name.htm"},
        {"http://h/Default.ASP", "Default.htm"},
        // A query answer is named so that a browser reading the copy from disk understands it.
        {"http://h/run.pl?x=1", "run-0e9069.htm"},
        {"http://h/script?x=1", "script-2ad013.htm"},
        {"http://h/page.php?id=2", "page-e9c3df.htm"},
        {"http://h/theme.css?v=3", "theme.css"},
        {"http://h/app.js?v=3", "app.js"},
        {"http://h/logo.svg?h=ab", "logo.svg"},
        {"http://h/f.woff2?v=4.7", "f.woff2"},
        {"http://h/doc.html?x", "doc.html"},
        {"http://h/Default.asp?x", "Default.htm"},
        {"http://h/name.?x", "name-e9c789.htm"},
        {"http://h/a.b/pic.gif", "pic.gif"},
        {"http://h/x.htm;jsessionid=1", "x.htm"},
        {"http://h/x.htm#frag", "x.htm"},
        {"http://h/a%20b.htm", "a%20b.htm"},
        {"http://h/a b.htm", "a%20b.htm"},  // the spelling that is stored as the same file
        {"http://h/.profile", ".profile.htm"},
    };
    for (const Case& c : cases) {
        LinkTable table;
        EXPECT_EQ(localNameFor(c.address, table), c.name) << c.address;
        EXPECT_NE(findLocalName(table, c.name), nullptr) << c.address;
    }
}

TEST(LocalNameFor, RepeatedNamesGetCountersAndMadeNamesAreRegistered) {
    LinkTable table;
    EXPECT_EQ(localNameFor("http://a/index.htm", table), "index.htm");
    EXPECT_EQ(localNameFor("http://b/index.htm", table), "index0.htm");
    EXPECT_EQ(localNameFor("http://c/INDEX.HTM", table), "INDEX1.HTM");
    // An address whose own name is a made one never shares its file.
    EXPECT_EQ(localNameFor("http://d/index0.htm", table), "index00.htm");
    EXPECT_EQ(localNameFor("http://e/index.htm", table), "index2.htm");
    // Two queries on one script share the stem and are told apart by their addresses' digits.
    EXPECT_EQ(localNameFor("http://h/s.php?a=1", table), "s-bea440.htm");
    EXPECT_EQ(localNameFor("http://h/s.php?a=2", table), "s-bea8f9.htm");
    EXPECT_EQ(localNameFor("http://h/t.css?v=1", table), "t.css");
    EXPECT_EQ(localNameFor("http://h/t.css?v=2", table), "t0.css");
    // A NUL is stored as "_": the name registered is the one the disk sees, so these two differ.
    EXPECT_EQ(localNameFor("http://h/x.gif_.htm", table), "x.gif_.htm");
    EXPECT_EQ(localNameFor(std::string("http://h/x.gif\0.htm", 19), table), "x.gif_0.htm");
}

TEST(LocalNameFor, AnAddressAlreadyRecordedKeepsItsName) {
    LinkTable table;
    const std::string name = localNameFor("http://h/index.htm", table);
    addRecord(table, "http://h/index.htm", name);
    addAlias(table, "http://moved/index.htm", "http://h/index.htm");
    // The lookup ignores the case of the host and the fragment, so this is the recorded address
    // again.
    EXPECT_EQ(localNameFor("http://H/index.htm#x", table), name);
    EXPECT_EQ(localNameFor("http://moved/index.htm", table), name);
    // Neither lookup registered a second name.
    EXPECT_EQ(table.LocalNames.count(), 1);
}

TEST(LocalNameFor, AStylesheetIsNamedCss) {
    LinkTable table;
    EXPECT_EQ(localNameFor("http://h/style.php?skin=a", table, NameRole::Stylesheet), "style-94d060.css");
    EXPECT_EQ(localNameFor("http://h/theme", table, NameRole::Stylesheet), "theme.css");
    EXPECT_EQ(localNameFor("http://h/a.CSS?v=1", table, NameRole::Stylesheet), "a.CSS");
    // A recorded name never changes, whatever a later link says of the address.
    const std::string name = localNameFor("http://h/x.php", table);
    addRecord(table, "http://h/x.php", name);
    EXPECT_EQ(localNameFor("http://h/x.php", table, NameRole::Stylesheet), "x.php");
}

TEST(MakeNameUnique, EveryNameOfAManyCollisionsRunIsDistinct) {
    LinkTable table;
    std::set<std::string> seen;
    // Repeated names are mixed with names that look counted, so a candidate can itself be taken:
    // the second a.htm cannot become a0.htm, which the entry before it holds.
    const char* names[] = {"a.htm", "a0.htm", "a.htm", "a1.htm", "a.htm", "A.HTM", "a00.htm", "a.htm"};
    for (const char* n : names) {
        std::string name = n;
        makeNameUnique(name, table);
        std::string folded = name;
        // Folded before the comparison, since A.HTM and a.htm would be one file on a disk that
        // ignores case.
        for (char& c : folded) c = foldLower(c);
        EXPECT_TRUE(seen.insert(folded).second) << name;
    }
    EXPECT_EQ(table.LocalNames.count(), 8);
}

TEST(LocalNameFor, NamesNeverPassTheFileSystemLimit) {
    LinkTable table;
    const std::string longName(255, 'n');  // the longest file name the address split keeps
    const std::string addresses[] = {
        "http://h/" + longName,                        // ".htm" appended
        "http://h/" + longName,                        // and a counter
        "http://h/" + std::string(251, 'n') + ".asp",  // the same name as the first once cut
        "http://h/" + std::string(250, 'q') + ".x?1",  // ".htm"
        "http://h/" + std::string(250, 'q') + ".x?2",
    };
    std::set<std::string> seen;
    for (const std::string& a : addresses) {
        const std::string name = localNameFor(a, table);
        EXPECT_LE(name.size(), static_cast<std::size_t>(MaxLocalNameBytes)) << name;
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    // The long name is shortened with its hash, the same for each address that holds it; the
    // counter then tells the files apart.
    const std::string third = localNameFor("http://h/" + longName, table);
    std::string expected = shortenLongName(longName, ".htm");
    expected.insert(expected.size() - 4, "1");
    EXPECT_EQ(third, expected);
    for (const std::string& n : seen) EXPECT_NE(findLocalName(table, n), nullptr);
    // The extension survives the cut.
    for (const std::string& n : seen) EXPECT_TRUE(n.ends_with(".htm") || n.ends_with(".cgi")) << n;
}

TEST(MakeNameUnique, ALongExtensionStillLeavesRoomForTheCounter) {
    LinkTable table;
    // Nothing stands before the dot that could be shortened, so room for a counter has to come
    // from the text after it.
    std::string a = "." + std::string(254, 'e');
    std::string b = a;
    makeNameUnique(a, table);
    makeNameUnique(b, table);
    EXPECT_NE(a, b);
    EXPECT_LE(b.size(), static_cast<std::size_t>(MaxLocalNameBytes));
}

}  // namespace
}  // namespace arv

namespace arv {
namespace {

// A folder name too long for a file system is a folder, not the file's name: the file is named
// by what follows the last "/".
TEST(LocalNameFor, ALongFolderNameIsNotTakenForTheFileName) {
    const std::string d(300, 'D');
    LinkTable table;
    EXPECT_EQ(localNameFor("http://h/" + d + "/", table), "h.htm");
    EXPECT_EQ(localNameFor("http://h/" + d + "/page.html", table), "page.html");
    EXPECT_EQ(localNameFor("http://h/" + d + "/" + d + "/x.gif?v=1", table), "x.gif");
    // A long file name is shortened with its hash and keeps its extension.
    EXPECT_EQ(localNameFor("http://h/a/" + d + ".gif", table), shortenLongName(d, ".gif"));
    EXPECT_EQ(localNameFor("http://h/b/" + d, table), shortenLongName(d, ".htm"));
}

// A valid UTF-8 text: no sequence cut short at its end.
bool endsWholeUtf8(const std::string& text) {
    // Steps back over the trailing continuation bytes (10xxxxxx), then compares their number with
    // what the lead byte announces. E2 82 AC passes with two; cut to E2 82 it fails, with one
    // found and two expected. Earlier characters are not examined.
    std::size_t i = text.size();
    std::size_t continuation = 0;
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    // Empty text counts as whole; text made of continuation bytes alone does not.
    if (i == 0) return continuation == 0;
    // Where char is signed, a lead byte such as E2 would be negative and pass for ASCII below.
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    const std::size_t expected = lead < 0x80    ? 0
                                 : lead >= 0xF0 ? 3
                                 : lead >= 0xE0 ? 2
                                 : lead >= 0xC0 ? 1
                                                : 99;
    return expected == continuation;
}

TEST(LocalNameFor, AShortenedNameKeepsItsExtensionAndWholeCharacters) {
    struct Case {
        std::string fileName;
        const char* extension;
    };
    const std::string e = "\xc3\xa9";         // two bytes
    const std::string euro = "\xe2\x82\xac";  // three bytes
    // The lengths make a plain byte cut land inside a character. At 255 bytes, .gif leaves 251 for
    // the stem: 250 letters and half of a two-byte character.
    const Case cases[] = {
        {std::string(400, 'a') + ".gif", ".gif"},
        {std::string(250, 'a') + e + e + e + ".gif", ".gif"},
        {std::string(249, 'a') + euro + euro + ".jpeg", ".jpeg"},
        {std::string(300, 'b') + e + ".htm", ".htm"},
    };
    for (const Case& c : cases) {
        LinkTable table;
        const std::string name = localNameFor("http://h/d/" + c.fileName, table);
        SCOPED_TRACE(name);
        EXPECT_LE(name.size(), static_cast<std::size_t>(MaxLocalNameBytes));
        // Stops the test here if the name is too short, because the unsigned subtractions below
        // would wrap around.
        ASSERT_GE(name.size(), std::strlen(c.extension));
        EXPECT_EQ(name.substr(name.size() - std::strlen(c.extension)), c.extension);
        const std::string stem = name.substr(0, name.size() - std::strlen(c.extension));
        EXPECT_TRUE(endsWholeUtf8(stem));
        // A second address with the same long name gets a counter, still whole.
        const std::string second = localNameFor("http://h/e/" + c.fileName, table);
        EXPECT_NE(second, name);
        EXPECT_EQ(second.substr(second.size() - std::strlen(c.extension)), c.extension);
    }
}

// Two addresses that differ only in scheme: one host folder, two records, two names.
TEST(LocalNameFor, AnHttpsTwinSharesTheHostFolderUnderANameOfItsOwn) {
    LinkTable table;
    const std::string plainName = localNameFor("http://h/d/a.htm", table);
    ASSERT_NE(addRecord(table, "http://h/d/a.htm", plainName), nullptr);
    const std::string secureName = localNameFor("https://h/d/a.htm", table);
    EXPECT_EQ(plainName, "a.htm");
    EXPECT_EQ(secureName, "a0.htm");
    // In both modes the twins share a directory, so their different names are what keeps one from
    // overwriting the other.
    for (StorageMode mode : {StorageMode::SiteDirectory, StorageMode::SitePathDirectories}) {
        EXPECT_EQ(localDirectoryFor("http://h/d/a.htm", "/base", "/p/site.krv", mode),
                  localDirectoryFor("https://h/d/a.htm", "/base", "/p/site.krv", mode));
    }
    EXPECT_EQ(localNameFor("https://h/", table), "h.htm");
}

// Each folder of the copy holds the site's own names; a folder that holds the name already
// gives the counter, and the layout decides what one folder is.
TEST(UseFolderNames, NamesAreUniqueWithinTheirOwnFolder) {
    struct Case {
        StorageMode mode;
        const char* address;
        const char* name;
    };
    const Case cases[] = {
        {StorageMode::SitePathDirectories, "http://h/a/index.html", "index.html"},
        {StorageMode::SitePathDirectories, "http://h/b/index.html", "index.html"},
        {StorageMode::SitePathDirectories, "http://h/b/index.html?x=1", "index0.html"},
        {StorageMode::SitePathDirectories, "http://h/b/index.htm?x=2", "index.htm"},
        {StorageMode::SitePathDirectories, "http://g/a/index.html", "index.html"},
        {StorageMode::SitePathDirectories, "http://h/a%20b/theming.html", "theming.html"},
        {StorageMode::SitePathDirectories, "http://h/a b/theming.html", "theming0.html"},
        {StorageMode::SiteDirectory, "http://h/a/index.html", "index.html"},
        {StorageMode::SiteDirectory, "http://h/b/index.html", "index0.html"},
        {StorageMode::SiteDirectory, "http://g/b/index.html", "index.html"},
        {StorageMode::SingleDirectory, "http://h/a/index.html", "index.html"},
        {StorageMode::SingleDirectory, "http://g/b/index.html", "index0.html"},
    };
    for (const StorageMode mode :
         {StorageMode::SingleDirectory, StorageMode::SiteDirectory, StorageMode::SitePathDirectories}) {
        LinkTable table;
        useFolderNames(table, mode);
        for (const Case& c : cases) {
            if (c.mode != mode) continue;
            SCOPED_TRACE(c.address);
            const std::string name = localNameFor(c.address, table);
            EXPECT_EQ(name, c.name);
            ASSERT_NE(addRecord(table, c.address, name), nullptr);
            // The table file's own registry still holds every name.
            EXPECT_NE(findLocalName(table, name), nullptr);
        }
    }
}

// A copy whose names were made unique in the whole project keeps them all, and a new address
// is never given a file one of them holds.
TEST(UseFolderNames, AnEarlierCopyKeepsItsNamesAndNoFileIsShared) {
    LinkTable table;
    ASSERT_NE(addRecord(table, "http://h/a/index.html", "index.html"), nullptr);
    ASSERT_NE(addRecord(table, "http://h/b/index.html", "index0.html"), nullptr);
    useFolderNames(table, StorageMode::SitePathDirectories);
    EXPECT_EQ(localNameFor("http://h/b/index.html", table), "index0.html");
    EXPECT_EQ(localNameFor("http://h/b/index0.html", table), "index00.html");
    // Folder b holds no index.html: its first page is index0.html.
    EXPECT_EQ(localNameFor("http://h/b/index.html?p=2", table), "index.html");
    EXPECT_EQ(localNameFor("http://h/a/index.html?p=2", table), "index0.html");
    std::string answered = "index0.html";
    makeNameUnique(answered, table, "http://h/b/other");
    EXPECT_EQ(answered, "index01.html");
}

// Names that the disk holds as one file are one name in their folder, whichever spelling came.
TEST(UseFolderNames, TwoSpellingsOfOneReadableNameShareNoFile) {
    LinkTable table;
    useFolderNames(table, StorageMode::SitePathDirectories);
    const std::string escaped = localNameFor("http://h/d/caf%C3%A9.htm", table);
    ASSERT_NE(addRecord(table, "http://h/d/caf%C3%A9.htm", escaped), nullptr);
    EXPECT_EQ(escaped, "caf%C3%A9.htm");
    EXPECT_EQ(localNameFor("http://h/d/caf\xC3\xA9.htm", table),
              "caf\xC3\xA9"
              "0.htm");
    EXPECT_EQ(localNameFor("http://h/e/caf\xC3\xA9.htm", table), "caf\xC3\xA9.htm");
}

}  // namespace
}  // namespace arv
