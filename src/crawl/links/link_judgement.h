// The one judge of a link found in a stored page or stylesheet, whichever reader found it (the
// tag pass, srcset values, the stylesheet pass): a link is resolved, its fate decided by the
// entry's rules (crawl/links/link_acceptance.h), the level rule and the page-requisite rule, a
// followed link recorded in the link table and queued, and the local link text made. What a
// link came to is remembered per page and, where the outcome depends on less than the whole
// page, across the crawl's pages. The page memo's key is the LinkQuestion; the crawl memo's key
// is the page's LinkSite (crawl/links/link_site.h) and the LinkQuestion, so neither leaves out
// what the judge reads of the link or of the page. The address limit and the robots.txt verdict
// are read from the crawl's state; an outcome they shaped is kept out of the crawl memo.
// Rewriting what the readers found is theirs (crawl/links/link_rewriting.h, crawl/links/css_rewriting.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/polite/robots_verdict.h"
#include "crawl/store/crawl_queue.h"
#include "crawl/store/link_record.h"
#include "crawl/store/link_table.h"
#include "html/tag_link_table.h"

namespace arv {

struct Project;
class PageLinkMemo;
struct LinkScratch;
class TrapWatch;

// Addresses one crawl may know unless the preferences say otherwise.
inline constexpr std::int64_t DefaultAddressLimit = 1000000;

// The crawl's state a page's links are judged and recorded in.
struct LinkContext {
    const Project* project = nullptr;  // entries (the rules), storage mode
    LinkTable* table = nullptr;
    CrawlQueue* queue = nullptr;
    // Optional, one for a whole crawl: what links came to, for the pages that share everything
    // a link's outcome depends on. Null: each page judges its links itself.
    PageLinkMemo* crawlMemo = nullptr;
    // The most records the table may hold: a new address beyond it stays on the web.
    std::int64_t maxAddresses = DefaultAddressLimit;
    // Optional: counts the links that were not followed because the table was at that limit.
    int* droppedLinks = nullptr;
    // Optional: what robots.txt says of the address (for the page's entry). A refused link is not
    // followed and keeps pointing at the web. Unset: nothing is refused.
    const std::function<RobotsVerdict(std::string_view address, int entryIndex)>* robotsVerdict = nullptr;
    // Optional: gets the addresses this page followed while their hosts' rules were not known, so
    // that the page can be passed again should those rules refuse one of them.
    std::vector<std::string>* robotsUnsettled = nullptr;
    // Optional: gets the records this page linked whose names still await their answers, so that
    // the page can be passed again should an answer rename one of them.
    std::vector<LinkRecord*>* namesPending = nullptr;
    // Optional: the crawl's trap detection (crawl/links/trap_watch.h), asked about every new
    // address an entry that watches for traps would follow. Null: nothing is refused as a trap.
    TrapWatch* traps = nullptr;
    // Optional: the crawl's log, where a link not followed because it would end the entry's form
    // login session is noted (crawl/links/session_links.h).
    std::FILE* log = nullptr;
};

// One link as its reader found it: everything of the link the judge looks at.
struct LinkQuestion {
    std::string_view link;                 // as found (an OLDREF read back), not resolved
    TagLinkKind kind = TagLinkKind::Link;  // a form action is never fetched
    LinkRole role = LinkRole::Navigation;
    // A string of script text the cautious rule took: perhaps no address at all. Not part of a
    // memo's key, since the outcome does not depend on it; only the record's ScriptGuess does.
    bool guessed = false;
};

// What one link as found comes to on a page.
struct LinkOutcome {
    bool web = false;              // rewritten: an http or scheme-less link, or a jump in the page
    std::string resolved;          // the absolute address (for a jump within the page: "#name")
    LinkRecord* record = nullptr;  // followed: the address's record
    std::string linkText;          // followed: the local link text
    bool binary = false;           // followed: stored as fetched
    bool unrecorded = false;       // to be followed, but the table was at its address limit
    bool unsettled = false;        // followed before its host's robots.txt was known
    bool trapped = false;          // kept on the web as a step too far of an endless series
};

// What the links of one page came to, by question, so that a link met again on the same page
// (menus, repeated images) is not resolved, judged and looked up again. Valid for one page
// while its base address stays the same (useBase starts it afresh when the base changes). The
// crawl's memo is one of these too, keyed by the page's inputs as well. An open-addressing table
// on the cheap hash of support/byte_hash.h; its keys, texts and entries live in one arena
// released with the memo, so an entry stays where it is until the memo is emptied.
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
    PageLinkMemo(const PageLinkMemo&) = delete;
    PageLinkMemo& operator=(const PageLinkMemo&) = delete;
    // Empties the memo when the base differs from the one its entries were found under.
    void useBase(std::string_view base);
    std::size_t size() const { return count_; }
    void clear() { reset(); }
    [[nodiscard]] Entry* find(std::string_view key);
    Entry& insert(std::string_view key, const LinkOutcome& outcome);

private:
    struct Kept {
        std::string_view key;
        Entry entry;
    };
    // A hash of 0 marks an empty slot (a key hashing to 0 is kept as 1).
    struct Slot {
        std::uint64_t hash = 0;
        Kept* kept = nullptr;
    };

    std::string_view keep(std::string_view text);
    void reset();
    void grow();

    std::pmr::monotonic_buffer_resource arena_;
    std::vector<Slot> slots_;  // a power of two in size, at most three quarters full
    std::size_t count_ = 0;
    std::string base_;
};

// The page a link was found on, as the judge and the readers see it. fetched: the page as
// fetched (links resolve against its Address, after redirection; its Level and EntryIndex are
// handed on). stored: the page as taken up (its Address fixes the directory local links are
// relative to). baseAddress: the page's BASE HREF value or empty, which a BASE tag sets
// (processTag). followLinks: false at the entry's depth limit, where only page requisites are
// still followed. scratch: the pass's buffers.
struct LinkPage {
    const CrawlItem& fetched;
    const CrawlItem& stored;
    std::string& baseAddress;
    bool followLinks;
    LinkScratch& scratch;
};

// Judges one link: from the crawl's memo or the page's memo (optional; it must belong to this
// page) when they know it, else afresh. The answer lives in a memo or in page.scratch, until the
// judge's next call with that scratch.
const PageLinkMemo::Entry& judgeLink(const LinkQuestion& question, const LinkPage& page, LinkContext& links,
                                     PageLinkMemo* memo);

// Whether an outcome may serve the links of other pages: not when it was followed before its
// host's robots.txt was known (the rules may yet refuse it), nor when the address limit kept it on
// the web (a later look may find room), nor when trap detection did (another page may stand
// earlier in the series). Within one page's pass neither changes, so the page's
// memo keeps both.
[[nodiscard]] bool memoizable(const LinkOutcome& outcome);

// The same without any memo: what a link comes to, the record added or queued when followed.
[[nodiscard]] LinkOutcome judgeLinkAfresh(const LinkQuestion& question, const LinkPage& page,
                                          LinkContext& links);

}  // namespace arv
