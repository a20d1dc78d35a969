/*
 * Checks the rules that decide whether a link found on a page is crawled, from its raw text up to
 * the moment it is claimed for the queue. The form tests sort the raw link into web, jump or
 * other. The acceptance tests then judge absolute addresses against an entry's host, directory,
 * class flags and patterns, including after a redirected start and for requisites. The rest cover
 * the depth limit, the claim that stops a second queueing, and the tidying of query strings. Most
 * tests walk a table of cases and build a new entry for each row, so no row depends on another.
 */
#include "crawl/links/link_acceptance.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace arv {
namespace {

TEST(IsWebLink, HttpOrNoSchemeAndMoreThanAFragment) {
    struct Case {
        const char* link;
        bool web;
    };
    const Case cases[] = {
        {"x.htm", true},           {"/a/b.htm", true},      {"HTTP://h/x", true},  {"http://h/x#s", true},
        {"x.htm#s", true},         {"?q=1", true},          {"#top", false},       {"mailto:someone", false},
        {"javascript:f()", false}, {"https://h/x", true},   {"HTTPS://h/x", true}, {"httpss://h/x", false},
        {"ftp://h/x", false},      {"//other/x.htm", true}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isWebLink(c.link), c.web) << c.link;
}

// The form the judge reads first: what is judged, what is kept as a jump, what stays as it is.
TEST(LinkForm, WebJumpOrOther) {
    struct Case {
        const char* link;
        LinkForm form;
    };
    // What stands before the "#" decides. With nothing there, or a lone "?" or ":", the link is a
    // jump; without any "#", the same ":" is Web. In "#a?b" the question mark already belongs to
    // the fragment, so it starts no query.
    const Case cases[] = {
        {"x.htm", LinkForm::Web},
        {"", LinkForm::Web},
        {"?q=1", LinkForm::Web},
        {"HTTPS://h/x#s", LinkForm::Web},
        {":", LinkForm::Web},
        {"//", LinkForm::Web},
        {"#top", LinkForm::Jump},
        {"#", LinkForm::Jump},
        {"?#x", LinkForm::Jump},
        {":#x", LinkForm::Jump},
        {"#a?b", LinkForm::Jump},
        {"mailto:x@y.z", LinkForm::Other},
        {"javascript:f()", LinkForm::Other},
        {"data:,x", LinkForm::Other},
        {"httpss://h/x", LinkForm::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(linkForm(c.link), c.form) << c.link;
    // isWebLink: the Web form, not empty.
    for (const Case& c : cases)
        EXPECT_EQ(isWebLink(c.link), c.form == LinkForm::Web && *c.link != '\0') << c.link;
}

// Sets just the start address and a depth of 3. The other fields keep the defaults of
// ProjectEntry, and rows such as "image refused by default" rely on those defaults.
ProjectEntry entryFor(const char* url) {
    ProjectEntry entry;
    entry.Url = url;
    entry.MaxLevel = 3;
    return entry;
}

// The order shows where rules collide: host, directory and class give a first answer, a matching
// include pattern turns a refusal into acceptance, and a matching exclude pattern refuses whatever
// came before.
TEST(AcceptLink, EntryFiltersInTheirOrder) {
    using Setup = std::function<void(ProjectEntry&)>;
    // A callable that does nothing, because the loop calls setup for each row without a test and
    // an empty std::function would throw.
    const Setup none = [](ProjectEntry&) {};
    struct Case {
        const char* what;
        Setup setup;
        const char* address;
        bool accept;
        // Expected for refused links too: the class is reported whatever the verdict.
        FileClass fileClass;
    };
    const Case cases[] = {
        {"page on the same host", none, "http://h/d/x.htm", true, FileClass::Page},
        {"no extension", none, "http://h/d/readme", true, FileClass::NoExtension},
        {"other host refused", none, "http://other/x.htm", false, FileClass::Page},
        {"port makes another host", none, "http://h:81/x.htm", false, FileClass::Page},
        {"host case ignored", none, "http://H/x.htm", true, FileClass::Page},
        {"the https twin is the same host", none, "https://h/d/x.htm", true, FileClass::Page},
        {"the https twin stays in the directory", [](ProjectEntry& e) { e.SameDirectory = 1; },
         "https://h/d/e/x.htm", true, FileClass::Page},
        {"https of another host refused", none, "https://other/x.htm", false, FileClass::Page},
        {"external allowed", [](ProjectEntry& e) { e.ExternalLinks = 1; }, "http://other/x.htm", true,
         FileClass::Page},
        {"image refused by default", none, "http://h/d/p.gif", false, FileClass::Image},
        {"image allowed", [](ProjectEntry& e) { e.IncludeImages = 1; }, "http://h/d/p.gif", true,
         FileClass::Image},
        {"audio", [](ProjectEntry& e) { e.IncludeAudio = 1; }, "http://h/s.mp3", true, FileClass::Audio},
        {"video off", none, "http://h/v.avi", false, FileClass::Video},
        {"java", [](ProjectEntry& e) { e.IncludeJava = 1; }, "http://h/a.class", true, FileClass::Java},
        {"activex off", none, "http://h/a.ocx", false, FileClass::ActiveX},
        {"plugin", [](ProjectEntry& e) { e.IncludePlugins = 1; }, "http://h/a.spl", true, FileClass::Plugin},
        {"other covers programs", [](ProjectEntry& e) { e.IncludeOther = 1; }, "http://h/a.zip", true,
         FileClass::Program},
        {"other covers documents", none, "http://h/a.pdf", false, FileClass::Document},
        {"other covers the rest", [](ProjectEntry& e) { e.IncludeOther = 1; }, "http://h/a.tar.gz", true,
         FileClass::Other},
        {"same directory below", [](ProjectEntry& e) { e.SameDirectory = 1; }, "http://h/d/e/x.htm", true,
         FileClass::Page},
        {"same directory above", [](ProjectEntry& e) { e.SameDirectory = 1; }, "http://h/x.htm", false,
         FileClass::Page},
        {"same directory sibling", [](ProjectEntry& e) { e.SameDirectory = 1; }, "http://h/d2/x.htm", false,
         FileClass::Page},
        {"include overrides host and class", [](ProjectEntry& e) { e.IncludePatterns = "*.gif"; },
         "http://cdn/p.gif", true, FileClass::Image},
        {"include overrides same directory",
         [](ProjectEntry& e) {
             // The directory rule alone would refuse /img/a.htm, since the start is in /d/; the
             // include pattern brings it back.
             e.SameDirectory = 1;
             e.IncludePatterns = "*/img/*";
         },
         "http://h/img/a.htm", true, FileClass::Page},
        {"include not matching keeps the refusal", [](ProjectEntry& e) { e.IncludePatterns = "*.jpg"; },
         "http://cdn/p.gif", false, FileClass::Image},
        {"exclude beats include",
         [](ProjectEntry& e) {
             e.IncludePatterns = "*.gif";
             e.ExcludePatterns = "*/ads/*";
         },
         "http://h/ads/p.gif", false, FileClass::Image},
        {"exclude on an accepted page", [](ProjectEntry& e) { e.ExcludePatterns = "*print*"; },
         "http://h/d/print.htm", false, FileClass::Page},
        {"every class flag clear still takes pages", none, "http://h/d/x.shtml", true, FileClass::Page},
    };
    for (const Case& c : cases) {
        ProjectEntry entry = entryFor("http://h/d/index.htm");
        c.setup(entry);
        const LinkDecision d = acceptLink(c.address, entry);
        EXPECT_EQ(d.accept, c.accept) << c.what;
        EXPECT_EQ(d.fileClass, c.fileClass) << c.what;
    }
}

TEST(AcceptLink, ARedirectedStartMakesTheNewHostInternal) {
    ProjectEntry entry = entryFor("http://old/");
    EXPECT_FALSE(acceptLink("http://new/a.htm", entry).accept);
    adoptEffectiveHost(entry, "http://New/start.htm");
    EXPECT_EQ(entry.EffectiveHost, "New");
    EXPECT_TRUE(acceptLink("http://new/a.htm", entry).accept);
    // The new host replaces the old one instead of joining it, so links back to the old host are
    // now external.
    EXPECT_FALSE(acceptLink("http://old/a.htm", entry).accept);
    // The start directory moves with the host.
    ProjectEntry inDirectory = entryFor("http://old/docs/index.htm");
    inDirectory.SameDirectory = 1;
    adoptEffectiveHost(inDirectory, "http://new/docs/index.htm");
    EXPECT_TRUE(acceptLink("http://new/docs/a/b.htm", inDirectory).accept);
    EXPECT_FALSE(acceptLink("http://new/other/b.htm", inDirectory).accept);
    // The first redirection wins.
    adoptEffectiveHost(entry, "http://third/");
    EXPECT_EQ(entry.EffectiveHost, "New");
}

// A page's links are followed only while its level is below MaxLevel: with a limit of 2, level 1
// follows and level 2 does not.
TEST(LinkRules, LevelsDuplicatesAndBinaryClasses) {
    ProjectEntry entry = entryFor("http://h/");
    entry.MaxLevel = 1;
    EXPECT_FALSE(followsLinks(entry, 1));  // the start page alone
    entry.MaxLevel = 2;
    EXPECT_TRUE(followsLinks(entry, 1));
    EXPECT_FALSE(followsLinks(entry, 2));

    LinkRecord record;
    record.Scheduled = false;
    // The claim tests and sets Scheduled in one call. The first caller gets true and may queue the
    // address; a later one gets false.
    EXPECT_TRUE(claimForQueue(record));
    EXPECT_TRUE(record.Scheduled);
    EXPECT_FALSE(claimForQueue(record));

    // An address without an extension may well turn out to be a page, so it is not classed as
    // binary.
    EXPECT_FALSE(isBinaryClass(FileClass::NoExtension));
    EXPECT_FALSE(isBinaryClass(FileClass::Page));
    EXPECT_TRUE(isBinaryClass(FileClass::Image));
    EXPECT_TRUE(isBinaryClass(FileClass::Other));
}

// The entry's query rules: what is dropped, what is put in order, and what stays as it was.
TEST(TidyQuery, DropsNamedParametersAndSortsTheRest) {
    struct Case {
        const char* drop;
        std::uint8_t sort;
        const char* address;
        const char* tidied;
    };
    // A name without "*" must match whole, so "sid" drops "sid" but leaves "sidx=1". Empty pieces
    // between "&&" go as well, and the "?" goes when nothing remains. Text after "#" is left alone
    // even if it looks like a query. Sorting goes by name in byte order and keeps equal names in
    // their given order: "a=2&a=1&A=0" becomes "A=0&a=2&a=1".
    const Case cases[] = {
        {"", 0, "http://h/p?b=1&a=2", "http://h/p?b=1&a=2"},
        {"utm_* sid", 0, "http://h/p?utm_source=x&id=3&sid=9&utm_medium=y", "http://h/p?id=3"},
        {"utm_*", 0, "http://h/p?utm_source=x#top", "http://h/p#top"},
        {"utm_*", 0, "http://h/p?id=1&&utm_a#f?utm_b=1", "http://h/p?id=1#f?utm_b=1"},
        {"sid", 0, "http://h/p?sidx=1&sid", "http://h/p?sidx=1"},
        {"sid", 0, "http://h/p#?sid=1", "http://h/p#?sid=1"},
        {"", 1, "http://h/p?b=1&a=2&c", "http://h/p?a=2&b=1&c"},
        {"", 1, "http://h/p?a=2&a=1&A=0", "http://h/p?A=0&a=2&a=1"},
        {"sid", 1, "http://h/p?z=1&sid=2&b=3#x", "http://h/p?b=3&z=1#x"},
        {"", 1, "http://h/p", "http://h/p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ProjectEntry entry;
        entry.DropQueryParameters = c.drop;
        entry.SortQuery = c.sort;
        std::string address = c.address;
        // The result must say whether the address changed. The string_view makes this compare
        // text; two bare char pointers would be compared by address.
        EXPECT_EQ(tidyQuery(address, entry), std::string_view(c.address) != c.tidied);
        EXPECT_EQ(address, c.tidied);
    }
}

TEST(AcceptLink, ScriptsAPageLoadsAreRequisitesWhateverTheJavaBox) {
    struct Case {
        const char* what;
        const char* address;
        bool requisite;
        bool accept;
    };
    // Being a requisite lifts both the class flag and the host rule for scripts, hence the
    // accepted one on cdn. It does not lift the flag for a .class applet.
    const Case cases[] = {
        {"a script the page loads", "http://cdn/lib/app.js", true, true},
        {"a module script", "http://h/d/main.MJS", true, true},
        {"a script only linked to stays off", "http://h/d/app.js", false, false},
        {"an applet the page needs keeps to the box", "http://h/d/a.class", true, false},
    };
    for (const Case& c : cases) {
        ProjectEntry entry = entryFor("http://h/d/index.htm");
        entry.IncludeJava = 0;
        LinkScope scope;
        scope.requisite = c.requisite;
        EXPECT_EQ(acceptLink(c.address, entry, scope).accept, c.accept) << c.what;
    }
    // An exclude pattern still wins over the page's need.
    ProjectEntry excluded = entryFor("http://h/d/index.htm");
    // The address lies under /ads/ on the entry's own host, so only the pattern can be what
    // refuses this needed script.
    excluded.ExcludePatterns = "*/ads/*";
    LinkScope needed;
    needed.requisite = true;
    EXPECT_FALSE(acceptLink("http://h/ads/track.js", excluded, needed).accept);
}

}  // namespace
}  // namespace arv
