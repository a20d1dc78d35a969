// The generated site the end-to-end crawl benchmarks copy: 2,000 pages of 15-30 KB, each with 25
// links (a 25-way fan-out, so every page is within three links of the first) and 4 of 200 images.
// Every answer is built once before a server starts, so serving costs only the sends.
#pragma once

#include <string>

namespace arv::bench {

inline constexpr int SitePages = 2000;
inline constexpr int SiteLinksPerPage = 25;
inline constexpr int SiteImagesPerPage = 4;
inline constexpr int SiteImages = 200;
inline constexpr int SiteResponses = SitePages + SiteImages;

// Page i ("/p<i>.htm") and image i ("/img/i<i>.gif").
std::string sitePageBody(int i);
std::string siteImageBody(int i);

// Builds every answer of the site, in its HTTP/1.0 and its HTTP/1.1 form. An HTTP/1.1 answer says
// "Connection: keep-alive" as common servers do (wget2 closes the connection after one without it).
void buildSiteAnswers();
// The built answer for a request target; a 404 for anything not on the site.
const std::string& siteAnswerFor(const std::string& target, bool http11);

}  // namespace arv::bench
