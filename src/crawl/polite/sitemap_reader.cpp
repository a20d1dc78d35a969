/*
 * Turns a sitemap body into a list of addresses. sitemapText yields plain XML, inflating the body
 * when its first two bytes are the gzip signature; readSitemap then walks such XML once, from tag
 * to tag, without building a tree. It tracks the nesting depth and two flags, inEntry and inLoc,
 * so an address is taken only from a loc that is a direct child of an entry under the root.
 * Nothing is kept between calls, and a document that breaks off gives the locations completed
 * before that point.
 */
#include "crawl/polite/sitemap_reader.h"

#include <zlib.h>

#include <cstdint>

#include "support/strings.h"

namespace arv {

namespace {

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimXmlBlanks(std::string_view text) {
    while (!text.empty() && isXmlBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isXmlBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Character data with the XML entities and numeric references decoded; an unknown "&" stays.
void appendDecoded(std::string& out, std::string_view text) {
    // One pass over the source: what is decoded goes to out and is not looked at again, so
    // "&amp;lt;" comes out as "&lt;" and is not decoded a second time.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // The distance counts from the ampersand, so at most nine characters may stand between it
        // and the semicolon; a bare "&" in running text is kept and reading goes on right behind
        // it.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto& [entity, c] : named) {
            if (name == entity) {
                out += c;
                done = true;
            }
        }
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            std::uint32_t code = 0;
            // A reference without digits, "&#x;" or "&#;", is invalid from the start and stays as
            // written.
            bool valid = name.size() > (hex ? 2u : 1u);
            // For "&#x41;" k starts at 2 and code goes 4, then 4 * 16 + 1 = 65, an "A".
            for (std::size_t k = hex ? 2 : 1; valid && k < name.size(); ++k) {
                const char c = name[k];
                int digit = -1;
                if (c >= '0' && c <= '9') digit = c - '0';
                if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                valid = digit >= 0 && code <= 0x10FFFF;
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
            }
            if (valid) {
                appendUtf8(out, code);
                done = true;
            }
        }
        if (!done) {
            out += '&';
            continue;
        }
        // Lands on the semicolon, which the loop's ++i steps past.
        i = semi;
    }
}

// The element's name without its namespace prefix ("sm:loc" is a loc).
std::string_view localName(std::string_view tag) {
    // The name is cut off before the colon is looked for, so a colon in an attribute name does not
    // count as a prefix.
    std::size_t end = 0;
    while (end < tag.size() && !isXmlBlank(tag[end]) && tag[end] != '/' && tag[end] != '>') ++end;
    std::string_view name = tag.substr(0, end);
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

bool sitemapText(std::string_view body, std::string& text) {
    text.clear();
    if (body.size() < 2 || static_cast<unsigned char>(body[0]) != 0x1F ||
        static_cast<unsigned char>(body[1]) != 0x8B) {
        text.assign(body.substr(0, SitemapBytesMax));
        return true;
    }
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // wrapper. Once this succeeds inflateEnd has to run, so nothing returns between here and
    // there.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(body.size(), UINT32_MAX));
    char buffer[16384];
    int result = Z_OK;
    while (result == Z_OK && text.size() < SitemapBytesMax) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = sizeof buffer - stream.avail_out;
        // The loop condition keeps text below the cap here, so the subtraction cannot wrap; the
        // last piece is trimmed to end exactly at SitemapBytesMax.
        text.append(buffer, std::min(made, SitemapBytesMax - text.size()));
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;  // a stream cut short
    }
    inflateEnd(&stream);
    // A file cut at the cap is read as far as it goes; a damaged stream is no sitemap.
    return result == Z_OK || result == Z_STREAM_END || text.size() >= SitemapBytesMax;
}

SitemapContents readSitemap(std::string_view xml) {
    SitemapContents contents;
    int depth = 0;         // elements open
    bool inEntry = false;  // inside a <url> or <sitemap> child of the root
    bool inLoc = false;    // inside that entry's <loc>
    std::string location;  // the <loc> text so far
    std::size_t i = 0;
    // The size is tested before appending, so the text may run over the cap by one piece. That
    // excess is what gets the address refused at its closing tag; cut at the cap, it would pass
    // for a shorter, wrong address.
    const auto appendText = [&](std::string_view text) {
        if (inLoc && location.size() <= SitemapLocationMax) appendDecoded(location, text);
    };
    while (i < xml.size() && contents.Locations.size() < SitemapAddressesMax) {
        const std::size_t open = xml.find('<', i);
        appendText(xml.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i));
        if (open == std::string_view::npos) break;
        const std::string_view rest = xml.substr(open);
        // Comments and CDATA sections come before the search for '>', since both may contain one.
        if (rest.substr(0, 4) == "<!--") {
            const std::size_t end = xml.find("-->", open + 4);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            const std::size_t end = xml.find("]]>", open + 9);
            if (end == std::string_view::npos) break;
            // CDATA goes in undecoded: an "&amp;" in it stays five characters.
            if (inLoc && location.size() <= SitemapLocationMax)
                location.append(xml.substr(open + 9, end - open - 9));
            i = end + 3;
            continue;
        }
        const std::size_t close = xml.find('>', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view tag = xml.substr(open + 1, close - open - 1);
        i = close + 1;
        // Declarations and processing instructions have no closing tag, so they must not change
        // depth.
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
        if (tag[0] == '/') {
            const std::string_view name = localName(tag.substr(1));
            // While an entry's loc is open depth is 3: root 1, entry 2, loc 3.
            if (inLoc && depth == 3 && name == "loc") {
                inLoc = false;
                const std::string_view address = trimXmlBlanks(location);
                if (!address.empty() && address.size() <= SitemapLocationMax)
                    contents.Locations.emplace_back(address);
            } else if (inEntry && depth == 2) {
                inEntry = false;
            }
            // A stray closing tag at depth 0 is ignored, so the level cannot go negative.
            if (depth > 0) --depth;
            continue;
        }
        const bool selfClosing = tag.back() == '/';
        const std::string_view name = localName(tag);
        const int level = depth + 1;
        if (level == 1) {
            if (contents.Kind == SitemapKind::None) {
                if (name == "urlset") contents.Kind = SitemapKind::UrlSet;
                if (name == "sitemapindex") contents.Kind = SitemapKind::Index;
            }
            if (contents.Kind == SitemapKind::None) return contents;  // not a sitemap
        } else if (level == 2 && !selfClosing) {
            // Set anew by each level 2 element left open, so a sibling of another name clears it.
            inEntry = name == (contents.Kind == SitemapKind::Index ? "sitemap" : "url");
        } else if (level == 3 && inEntry && name == "loc" && !selfClosing) {
            // An image:loc inside an image:image sits at level 4 and is not taken, though
            // localName makes it a loc too.
            inLoc = true;
            location.clear();
        }
        if (!selfClosing) ++depth;
    }
    return contents;
}

}  // namespace arv
