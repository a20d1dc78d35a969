// Sitemap files (the sitemaps.org protocol): the addresses a <urlset> lists in its <url><loc>, or
// the sitemap files a <sitemapindex> lists in its <sitemap><loc>, read by a small XML reader that
// knows elements, comments, CDATA sections, processing instructions and the five entities with
// numeric references, and nothing else (no DTD, no namespaces beyond dropping a prefix). A body
// in gzip form (a .xml.gz file, whatever the answer's Content-Encoding) is inflated first. Every
// read is capped: SitemapBytesMax decoded bytes, SitemapAddressesMax addresses a file.
// Fetching sitemaps and feeding their addresses to the crawl is the politeness unit's
// (crawl/polite/sitemap_fetch.h); this knows no network.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr std::size_t SitemapBytesMax = 50 * 1024 * 1024;
inline constexpr std::size_t SitemapAddressesMax = 50'000;
// The most sitemap files one host's crawl reads, index files included.
inline constexpr int SitemapFilesMax = 1'000;
// A <loc> longer than this is no address the protocol allows, and is passed over.
inline constexpr std::size_t SitemapLocationMax = 2'048;

enum class SitemapKind { None, UrlSet, Index };

struct SitemapContents {
    SitemapKind Kind = SitemapKind::None;  // None: no sitemap root element
    std::vector<std::string> Locations;    // in file order, entities decoded, blanks trimmed
};

// The body as its XML: inflated when it begins with the gzip signature (at most SitemapBytesMax
// bytes; false when the stream is damaged), else the body itself cut at SitemapBytesMax.
[[nodiscard]] bool sitemapText(std::string_view body, std::string& text);

// The locations of one sitemap file's XML (at most SitemapAddressesMax).
SitemapContents readSitemap(std::string_view xml);

}  // namespace arv
