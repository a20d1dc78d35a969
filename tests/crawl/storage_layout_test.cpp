/*
 * Checks how a web address becomes a directory and file below a base directory, and how stored
 * files link to each other, under the three storage modes. Table tests compare exact strings for
 * the directory, the file path, the page-to-page link and the index link. Two wider tests check
 * properties instead: hostile input keeps its path inside the base, and each link, decoded and
 * joined as a browser does it, opens the file written for its target. That last check needs an
 * order: names from one shared link table, then directories, then files, and only then the links.
 */
#include "crawl/store/storage_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawl/store/local_naming.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

// Single keeps files in one directory named after the project file, Site in one per host, SitePath
// in one per host and folder of the address.
constexpr StorageMode Single = StorageMode::SingleDirectory;
constexpr StorageMode Site = StorageMode::SiteDirectory;
constexpr StorageMode SitePath = StorageMode::SitePathDirectories;

// The project file is /p/news.krv in each row; Single takes its directory name from it, without
// folder and extension: news.
TEST(LocalDirectoryFor, PerStorageMode) {
    struct Case {
        StorageMode mode;
        const char* address;
        const char* base;
        const char* directory;
    };
    // A final slash on the base changes nothing, and the base "/" gives "/h/a/b" with no doubled
    // slash. The port is dropped, so h:8080 becomes h. Under SitePath the text after the last
    // slash is the file and adds no directory: /a/b/c.htm and /a/b/ both give h/a/b. The value 7
    // is none of the three modes above and is laid out like SitePath.
    const Case cases[] = {
        {Single, "http://h/a/b/c.htm", "/srv/web", "/srv/web/news"},
        {Single, "http://h/a/b/c.htm", "/srv/web/", "/srv/web/news"},
        {Site, "http://h:8080/a/b/c.htm", "/srv/web/", "/srv/web/h"},
        {Site, "http://www.example.com", "/srv/web", "/srv/web/www.example.com"},
        {SitePath, "http://h:8080/a/b/c.htm", "/srv/web/", "/srv/web/h/a/b"},
        {SitePath, "http://h", "/srv/web", "/srv/web/h"},
        {SitePath, "http://h/", "/srv/web", "/srv/web/h"},
        {SitePath, "http://h/a/b/", "/", "/h/a/b"},
        {static_cast<StorageMode>(7), "http://h/a/x.htm", "/w", "/w/h/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localDirectoryFor(c.address, c.base, "/p/news.krv", c.mode), c.directory)
            << c.address << " mode " << static_cast<int>(c.mode);
}

TEST(LocalFilePath, JoinsTheNameAndTurnsPercent20IntoASpaceBelowTheBase) {
    EXPECT_EQ(localFilePath("http://h/my%20dir/a%20b.htm", "a%20b.htm", "/w", "/p/n.krv", SitePath),
              "/w/h/my dir/a b.htm");
    // The directory has to be decoded just as in the file path, or the crawl would create one
    // folder and write into another.
    EXPECT_EQ(localDirectoryFor("http://h/my%20dir/a%20b.htm", "/w", "/p/n.krv", SitePath), "/w/h/my dir");
    // A lone %E9 is no whole UTF-8 character, so it stays as three literal characters of the name.
    EXPECT_EQ(localFilePath("http://h/x", "caf%E9.htm", "/w", "/p/n.krv", Site), "/w/h/caf%E9.htm");
    // The user's own base directory is taken as it is.
    EXPECT_EQ(localFilePath("http://h/x", "x.htm", "/w/a%20b/", "/p/n.krv", Single), "/w/a%20b/n/x.htm");
}

// The path with "." and ".." resolved as the file system would, "" when it climbs above "/".
std::string lexicallyNormal(const std::string& path) {
    // Used as a stack of names: "/a/./b/../c" pushes a, skips ".", pushes b, pops it for "..",
    // pushes c and gives "/a/c".
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Once no slash is left, the part runs to the end and start becomes size + 1, which ends the
    // loop. After a final slash start equals size, where substr is still valid and gives an empty
    // part.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            // An empty result cannot begin with the base, so a climbing path fails the prefix
            // check of the test below.
            if (parts.empty()) return "";
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    // Each part brings its own leading slash, so the result never ends in one, and "/" itself
    // gives "" too.
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out;
}

TEST(LocalFilePath, HostileAddressesAndNamesStayInsideTheBase) {
    const std::string base = "/srv/web/base";
    // The dots come plain, percent-encoded, beside backslashes and beside a %20 that turns into a
    // space on disk, both as host and as folder.
    const char* addresses[] = {
        "http://../x.htm",
        "http://./x.htm",
        "http:///x.htm",
        "http://h/../../../etc/passwd",
        "http://h/a/../../../../x",
        "http://h/./.././../x",
        "http://../../../",
        "http://h//../..//x",
        "http://h/%2e%2e/%2E%2E/x",
        "http://h/..%2f..%2fx",
        "http://h/..\\..\\x",
        "http://h/a/..",
        "http://..:80/..//x",
        "www../../x",
        "http://h/%20../x",
        "http://h/..%20/x",
        "",
        "not an address",
    };
    const char* names[] = {"x.htm", "..", ".", "", "../../etc/passwd", "/abs", "a\\..\\b", "%2e%2e"};
    for (StorageMode mode : {Single, Site, SitePath}) {
        for (const char* address : addresses) {
            for (const char* name : names) {
                // The project file ends in ".." as well, so under Single the directory name taken
                // from it is as hostile as the rest.
                const std::string path = localFilePath(address, name, base, "/p/../..", mode);
                const std::string normal = lexicallyNormal(path);
                // rfind limited to position 0 matches at the start alone, which makes this a
                // prefix test. The slash after the base rules out a sibling such as /srv/web/base2
                // and the bare base itself.
                EXPECT_EQ(normal.rfind(base + "/", 0), 0u)
                    << "address " << address << " name " << name << " gave " << path;
                // No component is ".", ".." or empty: the path means what it says.
                EXPECT_EQ(normal, path);
            }
        }
    }
}

TEST(LocalLinkText, RelativePathsPerMode) {
    struct Case {
        StorageMode mode;
        const char* page;
        const char* target;
        const char* name;
        const char* text;
    };
    // From h/a/b/ to h/c/q.htm two steps up leave b and a, then c/q.htm follows. The fragment of
    // the target moves behind the name. A file really called caf%E9.htm needs %25 for its percent
    // sign, since a browser decodes the link once. An unescaped ":" could be read as the end of a
    // scheme, and "?" as the start of a query.
    const Case cases[] = {
        {SitePath, "http://h/a/b/p.htm", "http://h/c/q.htm", "q.htm", "../../c/q.htm"},
        {SitePath, "http://h/a/p.htm", "http://h/a/b/c/q.htm", "q.htm", "b/c/q.htm"},
        {SitePath, "http://h/a/p.htm", "http://h/a/q.htm#sec", "q.htm", "q.htm#sec"},
        {SitePath, "http://h1/p.htm", "http://h2/", "h2.htm", "../h2/h2.htm"},
        {Site, "http://h/a/b/p.htm", "http://h/c/q.htm", "q.htm", "q.htm"},
        {Site, "http://h/p.htm", "http://other:81/q.htm", "q.htm", "../other/q.htm"},
        {Single, "http://h/a/b/p.htm", "http://x/c/q.htm#s", "q.htm", "q.htm#s"},
        // Escapes of the name reach the literal file; %20 stays for its space.
        {Single, "http://h/p.htm", "http://h/caf%E9.htm", "caf%E9.htm", "caf%25E9.htm"},
        {Single, "http://h/p.htm", "http://h/a%20b.htm", "a%20b.htm", "a%20b.htm"},
        {SitePath, "http://h/p.htm", "http://h/d%41/x.htm", "x.htm", "d%2541/x.htm"},
        {Single, "http://h/p.htm", "http://h/a:b.htm", "a:b.htm", "a%3Ab.htm"},
        {Single, "http://h?x", "http://h?x", "h?x.htm", "h%3Fx.htm"},
        {SitePath, "http://h/p.htm", "http://h/\xE9/x.htm", "x\xE9.htm", "%E9/x%E9.htm"},
        // A browser reads "&" in an attribute as the start of a character reference.
        {SitePath, "http://h/p.htm", "http://h/R&D/a&amp.htm", "a&amp.htm", "R%26D/a%26amp.htm"},
        {SitePath, "http://h/p.htm", "http://h/a b/x.htm", "x.htm", "a%20b/x.htm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localLinkText(c.name, c.page, c.target, c.mode), c.text)
            << c.page << " -> " << c.target << " mode " << static_cast<int>(c.mode);
}

// These links start from the base itself, so they begin with the project's or the host's directory
// and never need "../". Port and fragment are treated as in page links.
TEST(IndexLinkText, FromTheBaseDirectoryPerMode) {
    EXPECT_EQ(indexLinkText("/p/news.krv", "index.htm", "http://h/a/", Single), "news/index.htm");
    EXPECT_EQ(indexLinkText("/p/news.krv", "index.htm", "http://h:8/a/", Site), "h/index.htm");
    EXPECT_EQ(indexLinkText("/p/news.krv", "index.htm", "http://h/a/b/i.htm#top", SitePath),
              "h/a/b/index.htm#top");
    EXPECT_EQ(indexLinkText("/p/news.krv", "caf%E9.htm", "http://h/", Site), "h/caf%25E9.htm");
}

// What a browser does with a relative link: percent-decoded and joined with the page's directory.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the percent sign; a shorter tail is copied as it
        // stands. stoi throws if no hex digit follows, so the text must hold well-formed escapes.
        // "%E9" becomes the one byte E9, and the loop's own step adds to the 2 to pass all three
        // characters.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The slash itself is cut off too: "/w/h/a.htm" gives "/w/h".
std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Each file holds its own address as content, so reading through a link tells which file was
// reached. Two addresses sharing one file would show as well, because the later write replaces the
// earlier content.
TEST(LocalLinkText, EveryLinkReachesItsStoredFile) {
    testing::TempDir dir;
    const std::string project = dir.file("proj.krv");
    // 300 letters are more than the 255 bytes common file systems allow for one name. The last
    // address differs from the one before it only after these 300, and both must still get
    // separate files.
    const std::string longFolder = "http://h/" + std::string(300, 'D');
    const std::string addresses[] = {
        "http://h/a/b/p.htm",
        "http://h/c/q.htm",
        "http://h/",
        "http://h/a/caf%E9.htm",
        "http://h/sp%20ace/a%20b.htm",
        "http://other:8080/x/y/z.gif",
        "http://h/%2e%2e/up.htm",
        "http://../evil.htm",
        "http://h/a/b/../../../x.htm",
        "http://h/q.php?a=1",
        "http://h/dir/",
        "http://h/a:b/c:d.htm",
        "http://h/%41/B%25.htm",
        "http://h/caf\xE9/\xE9t\xE9.htm",
        "http://h/a b/c d.htm",
        // On disk a raw space and %20 are the same: these two must still get files of their own.
        "http://h/sp ace/a b.htm",
        // A folder name too long for the file system: shortened alike in the path and the links.
        longFolder + "/",
        longFolder + "/p.htm",
        "http://h/" + std::string(300, 'D') + "x/p.htm",
    };
    for (StorageMode mode : {Single, Site, SitePath}) {
        // A new table for each mode, so names handed out under one cannot influence the next.
        // names runs parallel to addresses: the same index means the same page.
        LinkTable table;
        std::vector<std::string> names;
        for (const std::string& a : addresses) {
            names.push_back(localNameFor(a, table));
            const std::string path = localFilePath(a, names.back(), dir.path(), project, mode);
            // The crawl creates localDirectoryFor and writes localFilePath: one must hold the other.
            const std::string directory = localDirectoryFor(a, dir.path(), project, mode);
            // Asserted, not just expected, because the write below needs exactly this directory to
            // exist.
            ASSERT_EQ(directoryOf(path), directory);
            ASSERT_EQ(createDirectories(directory), 0) << path;
            testing::writeWholeFile(path, a);
        }
        // Links are followed only after all files are written, since a page may link to a target
        // later in the list.
        for (std::size_t p = 0; p < std::size(addresses); ++p) {
            const std::string pagePath = localFilePath(addresses[p], names[p], dir.path(), project, mode);
            for (std::size_t t = 0; t < std::size(addresses); ++t) {
                const std::string text = localLinkText(names[t], addresses[p], addresses[t], mode);
                // The "../" steps are left for the file system to resolve on opening, which works
                // because the page's directory was created above.
                const std::string reached = directoryOf(pagePath) + "/" + percentDecoded(text);
                EXPECT_EQ(testing::readWholeFile(reached), addresses[t])
                    << "mode " << static_cast<int>(mode) << ": " << addresses[p] << " -> " << addresses[t]
                    << " as " << text;
            }
        }
        for (std::size_t e = 0; e < std::size(addresses); ++e) {
            const std::string text = indexLinkText(project, names[e], addresses[e], mode);
            EXPECT_EQ(testing::readWholeFile(dir.path() + "/" + percentDecoded(text)), addresses[e])
                << "index link " << text;
        }
    }
}

// A run of escapes that spells a whole non-ASCII UTF-8 character is the readable character on
// disk and stays the run in link texts; any other escape is a literal "%" of the name.
TEST(Utf8Names, ReadableOnDiskAndReachedByTheirEscapes) {
    struct Case {
        const char* target;
        const char* name;
        const char* path;  // below /w
        const char* link;  // from http://h/p.htm
    };
    // C3 A9 are the two bytes of one character, so the disk name holds those bytes while the link
    // keeps the escapes, with their upper or lower case. E6 opens a three-byte character: %E6%97
    // followed by ".htm" is cut short, stays literal, and each percent sign becomes %25 in the
    // link.
    const Case cases[] = {
        {"http://h/caf%C3%A9.htm", "caf%C3%A9.htm", "h/caf\xC3\xA9.htm", "caf%C3%A9.htm"},
        {"http://h/caf%c3%a9.htm", "caf%c3%a9.htm", "h/caf\xC3\xA9.htm", "caf%c3%a9.htm"},
        {"http://h/%E6%97%A5%F0%9F%98%80.htm", "%E6%97%A5%F0%9F%98%80.htm",
         "h/\xE6\x97\xA5\xF0\x9F\x98\x80.htm", "%E6%97%A5%F0%9F%98%80.htm"},
        {"http://h/d%C3%A9/x%20y.htm", "x%20y.htm", "h/d\xC3\xA9/x y.htm", "d%C3%A9/x%20y.htm"},
        // Not one whole character: a lone lead, a Latin-1 byte, an overlong form, a surrogate, a
        // code beyond U+10FFFF, a cut run.
        {"http://h/a%C3.htm", "a%C3.htm", "h/a%C3.htm", "a%25C3.htm"},
        {"http://h/a%E9.htm", "a%E9.htm", "h/a%E9.htm", "a%25E9.htm"},
        {"http://h/a%C0%80.htm", "a%C0%80.htm", "h/a%C0%80.htm", "a%25C0%2580.htm"},
        {"http://h/a%ED%A0%80.htm", "a%ED%A0%80.htm", "h/a%ED%A0%80.htm", "a%25ED%25A0%2580.htm"},
        {"http://h/a%F4%90%80%80.htm", "a%F4%90%80%80.htm", "h/a%F4%90%80%80.htm",
         "a%25F4%2590%2580%2580.htm"},
        {"http://h/a%E6%97.htm", "a%E6%97.htm", "h/a%E6%97.htm", "a%25E6%2597.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The linking page lies in /w/h itself, so the expected link is the path without "h/",
        // escaped.
        EXPECT_EQ(localFilePath(c.target, c.name, "/w", "/p/n.krv", SitePath), std::string("/w/") + c.path);
        EXPECT_EQ(localLinkText(c.name, "http://h/p.htm", c.target, SitePath), c.link);
    }
}

}  // namespace
}  // namespace arv
