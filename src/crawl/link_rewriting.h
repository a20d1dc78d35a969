// What happens to each tag of a page that is stored: whether it carries a link, whether that
// link is followed (queued and pointed at the local copy, the link as found kept in an added
// OLDREF attribute) or pointed at its absolute web address, and what the tag looks like in the
// stored page. Links already rewritten by an earlier pass are read back from their OLDREF, so a
// stored page scanned again yields the same links and gets no second OLDREF. New addresses go
// into the link table and onto the crawl's work queue.
// Finding tags and attributes is html/tag_scanner.h and html/tag_link_table.h; the rules and the
// layout are crawl/link_acceptance.h and crawl/storage_layout.h. Called by the page pass.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "crawl/crawl_queue.h"
#include "crawl/link_record.h"
#include "crawl/link_table.h"

namespace arv {

struct Project;
class PageLinkMemo;

// Addresses one crawl may know unless the preferences say otherwise.
inline constexpr std::int64_t DefaultAddressLimit = 1000000;

// The crawl's state a page's links are judged and recorded in.
struct LinkContext {
    const Project* project = nullptr;  // entries (the rules), storage mode
    LinkTable* table = nullptr;
    CrawlQueue* queue = nullptr;
    // Optional, one for a whole crawl: what links came to, for the pages that share everything
    // a link's outcome depends on (see processTag). Null: each page judges its links itself.
    PageLinkMemo* crawlMemo = nullptr;
    // The most records the table may hold: a new address beyond it stays on the web.
    std::int64_t maxAddresses = DefaultAddressLimit;
    // Optional: counts the links that were not followed because the table was at that limit.
    int* droppedLinks = nullptr;
};

// What one link as found comes to on a page.
struct LinkOutcome {
    bool web = false;              // an http or scheme-less link: rewritten
    std::string resolved;          // the absolute address
    LinkRecord* record = nullptr;  // followed: the address's record
    std::string linkText;          // followed: the local link text
    bool binary = false;           // followed: stored as fetched
    bool unrecorded = false;       // to be followed, but the table was at its address limit
};

// What the links of one page came to, by link as found, so that a link met again on the same
// page (menus, repeated images) is not resolved, judged and looked up again. Valid for one page
// while its base address stays the same; processTag starts it afresh when the base changes.
// Its texts live in one arena released with the memo.
class PageLinkMemo {
public:
    struct Entry {
        bool web = false;
        std::string_view resolved;
        LinkRecord* record = nullptr;
        std::string_view linkText;
        bool binary = false;
    };

    // Entries kept at most; a page with more distinct links starts the memo afresh.
    static constexpr std::size_t MaxEntries = 4096;

    PageLinkMemo();
    // Empties the memo when the base differs from the one its entries were found under.
    void useBase(std::string_view base);
    std::size_t size() const { return entries_->size(); }
    void clear() { reset(); }
    [[nodiscard]] Entry* find(std::string_view key);
    Entry& insert(std::string_view key, const LinkOutcome& outcome);

private:
    std::string_view keep(std::string_view text);
    void reset();

    std::pmr::monotonic_buffer_resource arena_;
    std::optional<std::pmr::unordered_map<std::string_view, Entry>> entries_;
    std::string base_;
};

// Rewrites one tag text (without "<" and ">") and appends the result to out.
// item: the page as fetched; its Address (after redirection) is what links resolve against, its
// Level and EntryIndex are handed on. pageContext: the page as taken up; its Address says where
// the page is stored, from which directory local links are made relative. baseAddress is the
// page's BASE HREF value, updated when the tag is a BASE. followLinks is false at the entry's
// depth limit: links are then pointed at the web.
// A memo (optional) must belong to this page and these arguments.
void processTag(std::string_view tagText, const CrawlItem& item, const CrawlItem& pageContext,
                std::string& out, std::string& baseAddress, LinkContext& links, bool followLinks,
                PageLinkMemo* memo = nullptr);

// The tag text with the URL value inside its CONTENT value replaced by newAddress, followed by
// "; OLDREF=" and oldLink when oldLink is given (the CONTENT value built within 1024 bytes, each
// piece whole or not at all); the tag is rebuilt within capacity.
[[nodiscard]] std::string rewriteRefresh(int capacity, std::string_view tagText,
                                         std::string_view contentValue, std::string_view newAddress,
                                         std::string_view oldLink);

}  // namespace arv
