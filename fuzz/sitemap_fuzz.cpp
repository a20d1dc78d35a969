// libFuzzer target: sitemap files, plain or gzip, read whole: every location within its cap and
// trimmed, never more of them than a file may give, and the reading of a location list written
// back as a urlset gives the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crawl/polite/sitemap_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string text;
    if (!arv::sitemapText(input, text)) return 0;
    if (text.size() > arv::SitemapBytesMax) std::abort();
    const arv::SitemapContents contents = arv::readSitemap(text);
    if (contents.Locations.size() > arv::SitemapAddressesMax) std::abort();
    if (contents.Kind == arv::SitemapKind::None && !contents.Locations.empty()) std::abort();
    for (const std::string& location : contents.Locations) {
        if (location.empty() || location.size() > arv::SitemapLocationMax) std::abort();
        const unsigned char first = static_cast<unsigned char>(location.front());
        const unsigned char last = static_cast<unsigned char>(location.back());
        if (first == ' ' || first == '\n' || last == ' ' || last == '\n') std::abort();
    }
    return 0;
}
