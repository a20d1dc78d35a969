/*
 * Checks the way from a sitemap's bytes to a list of page addresses. sitemapText passes plain XML
 * through or inflates a gzip body, readSitemap tells a URL set from an index and collects the
 * locations, and the robots parser supplies the sitemap addresses to begin with. The caps on
 * count, length and inflated size are tested at their edges.
 */
#include "crawl/polite/sitemap_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "crawl/polite/robots_rules.h"
#include "testing/gzip.h"

namespace arv {
namespace {

TEST(ReadSitemap, UrlSetsAndIndexesGiveTheirLocations) {
    struct Case {
        const char* xml;
        SitemapKind kind;
        std::vector<std::string> locations;
    };
    // Locations are trimmed and character references decoded: "&#50;&#x33;" becomes "23". Inside
    // CDATA an ampersand stays as written. A prefix as in sm:loc does not matter, but a commented
    // entry is skipped. A location cut off before its end tag is dropped, while the kind is still
    // known from the root element.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
         "<url><loc> http://h/a.html </loc><lastmod>2024</lastmod></url>"
         "<url><loc>http://h/b?x=1&amp;y=&#50;&#x33;</loc></url></urlset>",
         SitemapKind::UrlSet,
         {"http://h/a.html", "http://h/b?x=1&y=23"}},
        {"<sitemapindex><sitemap><loc>http://h/s1.xml.gz</loc></sitemap>"
         "<!-- <sitemap><loc>http://h/hidden.xml</loc></sitemap> -->"
         "<sm:sitemap><sm:loc><![CDATA[http://h/s2.xml?a&b]]></sm:loc></sm:sitemap></sitemapindex>",
         SitemapKind::Index,
         {"http://h/s1.xml.gz", "http://h/s2.xml?a&b"}},
        // A <loc> elsewhere than in an entry, an empty one, and an image's are no page of the set.
        {"<urlset><loc>http://h/stray</loc><url><loc></loc><image:image><image:loc>http://h/i.png"
         "</image:loc></image:image><loc>http://h/c</loc></url><url/></urlset>",
         SitemapKind::UrlSet,
         {"http://h/c"}},
        {"<html><body><url><loc>http://h/x</loc></url></body></html>", SitemapKind::None, {}},
        {"<urlset><url><loc>http://h/cut", SitemapKind::UrlSet, {}},
        {"", SitemapKind::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const SitemapContents contents = readSitemap(c.xml);
        EXPECT_EQ(contents.Kind, c.kind);
        EXPECT_EQ(contents.Locations, c.locations);
    }
}

TEST(ReadSitemap, CountsAndLengthsAreCapped) {
    std::string xml = "<urlset>";
    for (std::size_t i = 0; i < SitemapAddressesMax + 5; ++i)
        xml += "<url><loc>http://h/" + std::to_string(i) + "</loc></url>";
    // This overlong entry comes after the count is already full, so it says nothing about the
    // length cap; longOne below tests that alone.
    xml += "<url><loc>http://h/" + std::string(SitemapLocationMax, 'x') + "</loc></url></urlset>";
    const SitemapContents contents = readSitemap(xml);
    ASSERT_EQ(contents.Locations.size(), SitemapAddressesMax);
    // The first addresses are kept and the later ones dropped, so the last one kept has number
    // SitemapAddressesMax - 1.
    EXPECT_EQ(contents.Locations.back(), "http://h/" + std::to_string(SitemapAddressesMax - 1));
    const SitemapContents longOne = readSitemap(
        "<urlset><url><loc>http://h/" + std::string(SitemapLocationMax, 'x') + "</loc></url></urlset>");
    EXPECT_TRUE(longOne.Locations.empty());
}

TEST(SitemapText, AGzipBodyIsInflatedAndADamagedOneRefused) {
    const std::string xml = "<urlset><url><loc>http://h/a</loc></url></urlset>";
    std::string text;
    ASSERT_TRUE(sitemapText(xml, text));
    EXPECT_EQ(text, xml);
    ASSERT_TRUE(sitemapText(arv::testing::gzipped(xml), text));
    EXPECT_EQ(text, xml);
    std::string damaged = arv::testing::gzipped(xml);
    // Changes a byte in the middle and then cuts off the last 4, which in gzip hold the length
    // field, so the stream is both altered and incomplete.
    damaged[damaged.size() / 2] ^= 0x55;
    damaged.resize(damaged.size() - 4);
    EXPECT_FALSE(sitemapText(damaged, text));
    // A bomb is inflated no further than the cap.
    std::string bomb = arv::testing::gzipped(std::string(SitemapBytesMax + 4096, ' '));
    // Reaching the cap is no failure, unlike damage: the call succeeds and hands over the first
    // SitemapBytesMax bytes.
    ASSERT_TRUE(sitemapText(bomb, text));
    EXPECT_EQ(text.size(), SitemapBytesMax);
}

TEST(RobotsSitemaps, EverySitemapLineIsKeptWhateverItsGroup) {
    const RobotsRules rules = parseRobotsText(
        "Sitemap: http://h/first.xml\nUser-agent: other\nDisallow: /\nsitemap:http://h/second.xml.gz # c\n"
        "User-agent: *\nSITEMAP:   \nDisallow: /private\n",
        "Arvenstow");
    // The first line stands before any group and the second in another crawler's group, with no
    // blank after its colon and a comment behind it. The line with only blanks adds no empty
    // address.
    EXPECT_EQ(rules.Sitemaps, (std::vector<std::string>{"http://h/first.xml", "http://h/second.xml.gz"}));
    // A sitemap line must not disturb the grouping: "Disallow: /" stays with the other crawler,
    // and only the star group's rule remains.
    ASSERT_EQ(rules.Rules.size(), 1u);
    EXPECT_EQ(rules.Rules[0].Pattern, "/private");
}

}  // namespace
}  // namespace arv
