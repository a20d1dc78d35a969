#include "url/local_directory.h"

#include <gtest/gtest.h>

#include <string>

#include "url/long_name.h"

namespace arv {
namespace {

TEST(LocalDirectoryTest, SiteAndPathDirectories) {
    struct Case {
        const char* address;
        const char* site;
        const char* sitePath;
        const char* localSite;  // base "/web/"
        const char* localPath;
    };
    const Case cases[] = {
        {"http://h:8080/a/b/c.htm", "h", "h/a/b", "/web/h", "/web/h/a/b"},
        {"http://h", "h", "h", "/web/h", "/web/h"},
        {"http://h/", "h", "h", "/web/h", "/web/h"},
        {"http://h/x.htm?a=/b/c", "h", "h", "/web/h", "/web/h"},
        {"www.h/a/", "www.h", "www.h/a", "/web/www.h", "/web/www.h/a"},
        // Dot components and an empty host never climb out of the base.
        {"http://../a/b.htm", "__", "__/a", "/web/__", "/web/__/a"},
        {"http://./x", "_", "_", "/web/_", "/web/_"},
        {"http://:80/x", "_", "_", "/web/_", "/web/_"},
        {"http://h/a;p/../../../etc/x", "h", "h/a;p/__/__/__/etc", "/web/h", "/web/h/a;p/__/__/__/etc"},
        {"http://h/./a/.../b", "h", "h/_/a/...", "/web/h", "/web/h/_/a/..."},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        siteDirectory(c.address, out);
        EXPECT_EQ(out, c.site) << c.address;
        sitePathDirectory(c.address, out);
        EXPECT_EQ(out, c.sitePath) << c.address;
        // The base ends in "/" here and has none in the path call below, yet both results start
        // with "/web/" once: a single separator is expected either way.
        localSiteDirectory(c.address, "/web/", out);
        EXPECT_EQ(out, c.localSite) << c.address;
        localPathDirectory(c.address, "/web", out);
        EXPECT_EQ(out, c.localPath) << c.address;
    }
}

// A folder name longer than a file system allows stays a folder, under its shortened name; the
// rest of the path is kept whole around it.
TEST(LocalDirectoryTest, ALongFolderNameIsShortenedAndStaysAFolder) {
    const std::string d(300, 'D');
    const std::string shortD = shortenLongName(d);
    ASSERT_LT(shortD.size(), d.size());
    struct Case {
        std::string address;
        std::string sitePath;
    };
    const Case cases[] = {
        {"http://h/" + d + "/", "h/" + shortD},
        {"http://h/" + d + "/page.htm", "h/" + shortD},
        {"http://h/a/" + d + "/b/x.gif?q=1", "h/a/" + shortD + "/b"},
        {"http://h/" + d, "h"},  // a long file name: no folder
        // Two shortened folders pass the directory's capacity: left out whole, as any long path.
        {"http://h/" + d + "/" + std::string(300, 'E') + "/x", "h"},
    };
    for (const Case& c : cases) {
        std::string out;
        sitePathDirectory(c.address, out);
        EXPECT_EQ(out, c.sitePath) << c.address.size();
    }
}

TEST(SplitStoredPathTest, TheLastSlashOfTheWholePathEndsTheDirectory) {
    struct Case {
        std::string path;
        std::string directory;
        std::string fileName;
    };
    const std::string d(300, 'D');
    const Case cases[] = {
        {"/a/b.htm", "/a/", "b.htm"},
        {"/a/", "/a/", ""},
        {"/", "/", ""},
        {"", "", ""},
        {"/a;p/x.htm;jsessionid=1", "/a;p/", "x.htm"},
        {"/" + d + "/", "/" + d + "/", ""},
        {"/" + d + "/" + d + ".htm", "/" + d + "/", d + ".htm"},
    };
    for (const Case& c : cases) {
        std::string_view directory, fileName;
        splitStoredPath(c.path, directory, fileName);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(fileName, c.fileName) << c.path;
    }
}

TEST(LocalDirectoryTest, RootBaseDirectory) {
    std::string out;
    localPathDirectory("http://h/a/b.htm", "/", out);
    EXPECT_EQ(out, "/h/a");
}

TEST(LocalDirectoryTest, LaterPiecesGoInWholeOrNotAtAll) {
    std::string out;
    // base 240 + "/" + host "h" = 242; a directory of 13 more would pass 254 and is left out.
    const std::string base = "/" + std::string(239, 'b');
    localPathDirectory("http://h/abcdefghijk/x", base, out);
    EXPECT_EQ(out, base + "/h");
    // Ten letters and two separators make 242 + 12 = 254, the longest that still goes in.
    localPathDirectory("http://h/abcdefghij/x", base, out);
    EXPECT_EQ(out, base + "/h/abcdefghij");  // 254 before the trailing "/" is dropped

    // The first piece is cut at 255.
    localSiteDirectory("http://h/", std::string(300, 'b'), out);
    // The base alone fills the limit, so nothing of the host follows it.
    EXPECT_EQ(out, std::string(255, 'b'));
}

TEST(RelativeDirectoryTest, WalksFromOneDirectoryToAnother) {
    struct Case {
        const char* from;
        const char* to;
        const char* expected;
    };
    // Directories are compared by whole components: "h1" and "h2" share nothing although both
    // begin with "h". From "h/a/b" to "h/c" the shared part is "h", so two steps up and then "c".
    const Case cases[] = {
        {"h/a/b", "h/c", "../../c"},
        {"h/a", "h", ".."},
        {"h", "h/a", "a"},
        {"h1", "h2", "../h2"},
        {"h/a", "h/a", ""},
        {"h/a", "h/a/b/c", "b/c"},
        {"h/a/b", "h/a/c", "../c"},
        {"h/A", "h/a", "../a"},  // byte for byte
        {"h/a/b/c", "g/x", "../../../../g/x"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        relativeDirectory(c.from, c.to, out);
        EXPECT_EQ(out, c.expected) << c.from << " -> " << c.to;
    }
}

TEST(RelativeDirectoryTest, ParentAndTrailingSeparator) {
    struct Case {
        const char* directory;
        const char* parent;
    };
    // A trailing separator does not count as a level: "h/a/" is taken as "h/a" and gives "h".
    // Without any "/" left to cut at, the parent is empty.
    const Case cases[] = {{"h/a/b", "h/a"}, {"h/a/", "h"}, {"h", ""}, {"", ""}, {"/a", ""}, {"h//a", "h/"}};
    for (const Case& c : cases) {
        std::string directory = c.directory;
        parentDirectory(directory);
        EXPECT_EQ(directory, c.parent) << c.directory;
    }
    std::string directory = "a//";
    // One separator goes per call, so "a//" keeps its first.
    dropTrailingSeparator(directory);
    EXPECT_EQ(directory, "a/");
}

}  // namespace
}  // namespace arv
