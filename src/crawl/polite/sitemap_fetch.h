// The sitemaps of the sites a crawl copies: for each origin of an entry that reads sitemaps, the
// files its robots.txt names in Sitemap: lines, else its /sitemap.xml (when robots.txt allows it);
// sitemap indexes lead on to their files, at most SitemapFilesMax files an origin, each file
// fetched once. The addresses a urlset lists are handed to the crawl with the entries they are
// for (takeAddresses); the engine judges them as links of each entry's start page, so the entry's
// rules and depth decide what is fetched. One sitemap file is fetched at a time, each bounded in
// time like robots.txt. Owned by the politeness unit (crawl/polite/politeness.h), which tells it
// when an origin's robots.txt rules are in. Never waits.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "crawl/polite/robots_rules.h"
#include "http/fetch.h"
#include "net/wait_set.h"

namespace arv {

struct Project;
struct Preferences;
class ConnectionPool;
class CookieJar;

struct SitemapAddress {
    std::string Address;  // as the sitemap wrote it (entities decoded)
    int EntryIndex = 0;
};

class SitemapReading {
public:
    // The origins of the enabled entries that read sitemaps. An origin whose entries all ignore
    // robots.txt has no rules to wait for: its /sitemap.xml is due at once.
    void configure(const Project& project, const Preferences& preferences, std::string userAgent,
                   std::string tempDirectory, ConnectionPool* pool);
    // The jar whose cookies sitemap requests carry, and that their answers' cookies go into, as
    // the crawl's own requests do: a site that keeps its sitemap behind a session gives it.
    void useCookies(CookieJar* jar) { cookies_ = jar; }
    // The robots.txt rules of the origin hostKey ("scheme://host:port") are in.
    void rulesKnown(const std::string& hostKey, const RobotsRules& rules);
    // Begins the next sitemap file due when none is under way (the caller decides when a
    // connection may be spent on it).
    void start(std::uint32_t now);
    // Steps the file under way; aborted ends it and everything still due.
    void step(std::uint32_t now, bool aborted);
    std::vector<SitemapAddress> takeAddresses() { return std::move(found_); }
    // No file under way and none due.
    [[nodiscard]] bool idle() const;
    void addWaits(WaitSet& waits, bool& wakeNow, std::uint32_t now) const;

private:
    struct Origin {
        std::string key;
        std::vector<int> entries;
        bool waitsForRules = true;
        std::deque<std::string> due;
        std::unordered_set<std::string> seen;
        int files = 0;
    };
    struct File {
        std::size_t origin = 0;
        FetchRequest request;
        std::string body;
        HttpFetch fetch;
        std::uint32_t start = 0;
        std::uint32_t ceilingMs = 0;
    };
    void offer(Origin& origin, const std::string& address);
    void ended(File& file);
    [[nodiscard]] std::int64_t msLeft(std::uint32_t now) const;

    const Project* project_ = nullptr;
    const Preferences* preferences_ = nullptr;
    CookieJar* cookies_ = nullptr;
    ConnectionPool* pool_ = nullptr;
    std::string userAgent_;
    std::string tempDirectory_;
    std::vector<Origin> origins_;
    std::unique_ptr<File> file_;
    int started_ = 0;  // names the scratch files
    std::vector<SitemapAddress> found_;
};

}  // namespace arv
