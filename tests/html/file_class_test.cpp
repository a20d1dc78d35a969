#include "html/file_class.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace arv {
namespace {

TEST(FileClassTest, ClassOfAddressByExtension) {
    struct Case {
        const char* address;
        FileClass expected;
    };
    // A query supplies no extension but can still change the class: list.php?page=2 is a Page,
    // while plain list.php is Other. Letter case does not matter, and x.tar.gz is judged by gz
    // alone.
    const Case cases[] = {
        {"http://h/Index.HTML", FileClass::Page},
        {"http://h/a/b.ASP?x=1", FileClass::Page},
        {"http://h/a.shtml#part", FileClass::Page},
        {"http://h/", FileClass::NoExtension},
        {"http://h", FileClass::NoExtension},
        {"http://h/dir/", FileClass::NoExtension},
        {"http://h/readme", FileClass::NoExtension},
        {"http://h/pic.jpeg", FileClass::Image},
        {"http://h/PIC.PNG", FileClass::Image},
        {"http://h/song.mp3", FileClass::Audio},
        {"http://h/clip.mpg", FileClass::Video},
        {"http://h/applet.class", FileClass::Java},
        {"http://h/x.js", FileClass::Java},
        {"http://h/ctl.ocx", FileClass::ActiveX},
        {"http://h/p.spl", FileClass::Plugin},
        {"http://h/setup.exe", FileClass::Program},
        {"http://h/paper.pdf", FileClass::Document},
        {"http://h/cgi-bin/run.cgi", FileClass::Other},
        {"http://h/x.tar.gz", FileClass::Other},
        {"http://h/dir.d/file", FileClass::NoExtension},  // only the last segment counts
        {"http://h/.hidden", FileClass::NoExtension},
        {"http://h/name.", FileClass::NoExtension},
        {"http://h/run?file=a.gif", FileClass::NoExtension},  // the query never contributes
        {"http://h/a.gif;jsessionid=1", FileClass::Image},
        {"page.htm", FileClass::Page},
        // What current pages embed lands in its own class, not in Other.
        {"http://h/logo.svg", FileClass::Image},
        {"http://h/p.WEBP", FileClass::Image},
        {"http://h/p.avif", FileClass::Image},
        {"http://h/favicon.ico", FileClass::Image},
        {"http://h/v.mp4", FileClass::Video},
        {"http://h/v.webm", FileClass::Video},
        {"http://h/v.ogv", FileClass::Video},
        {"http://h/a.ogg", FileClass::Audio},
        {"http://h/a.oga", FileClass::Audio},
        {"http://h/a.opus", FileClass::Audio},
        {"http://h/a.m4a", FileClass::Audio},
        {"http://h/a.flac", FileClass::Audio},
        {"http://h/m.mjs", FileClass::Java},
        {"http://h/data.json", FileClass::Document},
        {"http://h/theme.css?v=3", FileClass::Style},
        {"http://h/f.woff", FileClass::Style},
        {"http://h/f.woff2", FileClass::Style},
        {"http://h/f.ttf", FileClass::Style},
        {"http://h/f.OTF", FileClass::Style},
        {"http://h/list.php?page=2", FileClass::Page},  // a script's answer
        {"http://h/list.php", FileClass::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(fileClassOf(c.address), c.expected) << c.address;
}

// Every class by name, each with an address of that class: only pages and names without an
// extension are parsed; everything else, stylesheets and a script without a query included, is
// stored as fetched.
TEST(FileClassTest, OnlyPagesAndNamesWithoutExtensionAreParsedAsPages) {
    struct Case {
        FileClass fileClass;
        const char* address;
        bool parsed;
    };
    const Case cases[] = {
        {FileClass::NoExtension, "http://h/dir/readme", true},
        {FileClass::Page, "http://h/index.html", true},
        {FileClass::Image, "http://h/logo.png", false},
        {FileClass::Audio, "http://h/song.mp3", false},
        {FileClass::Video, "http://h/clip.mp4", false},
        {FileClass::Java, "http://h/app.js", false},
        {FileClass::ActiveX, "http://h/ctl.ocx", false},
        {FileClass::Plugin, "http://h/p.spl", false},
        {FileClass::Program, "http://h/setup.exe", false},
        {FileClass::Document, "http://h/paper.pdf", false},
        {FileClass::Other, "http://h/list.php", false},
        {FileClass::Style, "http://h/theme.css", false},
    };
    // One row per class: a class added to the enum must be added here.
    static_assert(std::extent_v<decltype(cases)> == static_cast<std::size_t>(FileClass::Style) + 1);
    for (const Case& c : cases) {
        ASSERT_EQ(fileClassOf(c.address), c.fileClass) << c.address;
        EXPECT_EQ(isPageClass(c.fileClass), c.parsed) << c.address;
    }
}

TEST(FileClassTest, Extensions) {
    std::string extension = "stale";
    EXPECT_TRUE(urlExtension("http://h/a/b.Htm?x.y#z.w", extension));
    EXPECT_EQ(extension, "Htm");
    // The dot in a.b/ belongs to a directory, so there is no extension. The string still holds
    // "Htm" from the call before, which shows that a failed search empties it.
    EXPECT_FALSE(urlExtension("http://h/a.b/", extension));
    EXPECT_EQ(extension, "");

    struct Case {
        std::string name;
        std::string extension;
    };
    // The last row gives 150 characters after the dot and expects 100 back: a long extension is
    // cut, not refused.
    const Case cases[] = {
        {"a.htm", "htm"},
        {"x.tar.gz", "gz"},
        {"name.", ""},
        {".profile", ""},
        {"plain", ""},
        {"", ""},
        {"a." + std::string(150, 'e'), std::string(100, 'e')},
    };
    for (const Case& c : cases) EXPECT_EQ(fileNameExtension(c.name), c.extension) << c.name;
}

TEST(FileClassTest, SetExtension) {
    struct Case {
        const char* name;
        const char* after;
    };
    // A trailing dot is reused, so "page." does not become "page..cgi". The leading dot of
    // .profile is part of the name, so the extension is added after it rather than replacing
    // "profile".
    const Case cases[] = {
        {"page", "page.cgi"},         {"page.php", "page.cgi"}, {"page.", "page.cgi"},
        {".profile", ".profile.cgi"}, {"a.b.c", "a.b.cgi"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        setExtension(name, "cgi");
        EXPECT_EQ(name, c.after) << c.name;
    }
}

TEST(FileClassTest, ReplaceExtensionIf) {
    struct Case {
        const char* name;
        const char* oldExtension;
        bool replaced;
        const char* after;
    };
    // An empty old extension means that the name must have none, not that any will do: page.gif
    // stays as it is. The comparison ignores case, so Default.ASP matches asp.
    const Case cases[] = {
        {"page", "", true, "page.htm"},
        {"page.", "", true, "page.htm"},
        {".profile", "", true, ".profile.htm"},
        {"page.asp", "asp", true, "page.htm"},
        {"Default.ASP", "asp", true, "Default.htm"},
        {"page.gif", "asp", false, "page.gif"},
        {"page.gif", "", false, "page.gif"},
        {"page", "asp", false, "page"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(replaceExtensionIf(name, c.oldExtension, "htm"), c.replaced) << c.name;
        EXPECT_EQ(name, c.after) << c.name;
    }
    // Adding ".htm" to 255 characters would make 259; the cut at 256 leaves room for the dot
    // alone. The result is still true, so true does not promise that the whole new extension is
    // there.
    std::string full(255, 'n');
    EXPECT_TRUE(replaceExtensionIf(full, "", "htm"));
    EXPECT_EQ(full, std::string(255, 'n') + ".");  // cut at 256 characters
}

}  // namespace
}  // namespace arv
