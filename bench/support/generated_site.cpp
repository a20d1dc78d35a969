/*
 * Builds a deterministic site in memory and answers requests from it. buildSiteAnswers wraps each
 * generated body in a header and stores it by protocol form and number; siteAnswerFor then hands
 * out references into those vectors. The build must therefore come before any lookup, and a
 * rebuild invalidates references already given out.
 */
#include "generated_site.h"

#include <cstdio>
#include <vector>

namespace arv::bench {

namespace {

// [1]: the HTTP/1.1 forms.
std::vector<std::string> pageAnswers[2], imageAnswers[2];

std::string answer(const std::string& body, const char* type, bool http11) {
    return std::string(http11 ? "HTTP/1.1" : "HTTP/1.0") + " 200 OK\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           (http11 ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\n\r\n") + body;
}

}  // namespace

std::string sitePageBody(int i) {
    std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n";
    // Page 0 links to pages 1 to 25, page 1 to 26 to 50; the modulo wraps page 80 back to page 1.
    for (int k = 1; k <= SiteLinksPerPage; ++k)
        body += "<a href=\"p" + std::to_string((i * SiteLinksPerPage + k) % SitePages) + ".htm\">link " +
                std::to_string(k) + "</a>\n";
    for (int k = 0; k < SiteImagesPerPage; ++k)
        body += "<img src=\"img/i" + std::to_string((i * SiteImagesPerPage + k) % SiteImages) + ".gif\">\n";
    // Spreads sizes without randomness: page 1 aims at 22919 bytes, page 2 at 15838.
    std::size_t size = 15000 + static_cast<std::size_t>((i * 7919) % 15000);
    // The 16 spare bytes leave room for the 15-byte closing tags, so the body stays below its
    // target.
    const std::string filler = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
    while (body.size() + filler.size() + 16 < size) body += filler;
    body += "</body></html>\n";
    return body;
}

std::string siteImageBody(int i) {
    return "GIF89a" + std::string(static_cast<std::size_t>(1000 + i * 5), 'x');
}

void buildSiteAnswers() {
    for (int v = 0; v < 2; ++v) {
        // Clearing first lets a repeated build replace the answers instead of appending
        // duplicates.
        pageAnswers[v].clear();
        imageAnswers[v].clear();
        for (int i = 0; i < SitePages; ++i)
            pageAnswers[v].push_back(answer(sitePageBody(i), "text/html", v == 1));
        for (int i = 0; i < SiteImages; ++i)
            imageAnswers[v].push_back(answer(siteImageBody(i), "image/gif", v == 1));
    }
}

const std::string& siteAnswerFor(const std::string& target, bool http11) {
    static const std::string missing = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    int n = -1;
    // %d also accepts a minus sign, hence the lower bound before the cast to an unsigned index.
    if (std::sscanf(target.c_str(), "/p%d.htm", &n) == 1 && n >= 0 && n < SitePages)
        return pageAnswers[http11][static_cast<std::size_t>(n)];
    if (std::sscanf(target.c_str(), "/img/i%d.gif", &n) == 1 && n >= 0 && n < SiteImages)
        return imageAnswers[http11][static_cast<std::size_t>(n)];
    return missing;
}

}  // namespace arv::bench
