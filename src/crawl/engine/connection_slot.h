// One connection of a crawl: a small state machine that carries one CrawlItem from the decision
// whether to fetch it at all, through the fetch (polled, never waiting), to recording the outcome
// in its LinkRecord and handing a page to the page pass. Every body is received into the slot's
// memory (up to SlotMemoryBodyLimit) or its temporary file and put in place only once it is
// complete, so a failed or cancelled fetch never destroys a stored copy; the failure page is
// written only where nothing was stored before.
// The crawl loop (crawl_loop.cpp) steps each busy slot once per pass; the slot reaches back to it
// only through SlotHost. Running the passes over a body is slot_passes.cpp's part.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/engine/pending_names.h"
#include "crawl/links/link_judgement.h"
#include "crawl/passes/stored_pass.h"
#include "crawl/polite/late_refusals.h"
#include "crawl/reports/crawl_front_end.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/store/crawl_queue.h"
#include "crawl/store/link_table.h"
#include "http/fetch.h"
#include "net/fetch_progress.h"
#include "net/wait_set.h"

namespace arv {

struct Project;
struct ProjectEntry;
struct Preferences;
struct EmailCollection;
class PageLinkMemo;
class ConnectionPool;
class CookieJar;
class DigestSessions;
class CrawlArchive;
class TrapWatch;
class PartialFiles;
class RenderPass;
class HandedWrites;

// The slot keeps its paths whole: a directory of up to 255 bytes and a name of up to 259 need
// more than the 257 of a drive-letter path, and a cut path would store the file somewhere other
// than where the page pass, the removal and the quick view look for it. Only the system's own
// limit applies.
inline constexpr int SlotPathMax = 4095;
inline constexpr int TitleCapacity = 199;
// A body up to this size stays in the slot's memory: a page is scanned from there and a file
// written once, instead of going through the temporary file first. Larger ones use the file.
inline constexpr std::size_t SlotMemoryBodyLimit = 256 * 1024;

enum class ConnectionSlotState {
    SlotStart = 0,       // taken up: decide whether to fetch
    SlotFetching = 1,    // the fetch is in flight
    SlotProcessing = 2,  // record the outcome, scan a page
    SlotFinished = 3,    // free for the next item
};

// What a slot asks of the crawl that runs it. The crawl loop implements it.
class SlotHost {
public:
    // Told of a page or stylesheet just stored that followed these addresses before their hosts'
    // robots.txt was in.
    virtual void noteUnsettled(StoredPass pass, std::vector<std::string> addresses) = 0;
    // An address failed, with the reason in words (not called for a cancelled one).
    virtual void reportFailure(std::string_view address, std::string_view reason) = 0;
    // The row of a slot: location (empty: unchanged) and status text.
    virtual void setStatus(int slot, std::string_view location, std::string_view status) = 0;
    // The row's status becomes the receiving text of these figures (formatted when shown).
    virtual void setReceiving(int slot, std::int64_t received, std::int64_t elapsedMs) = 0;
    // Lets the user interface handle its input during a long page scan.
    virtual void letUserInterfaceRun() = 0;

protected:
    ~SlotHost() = default;
};

// What every slot of one crawl shares. Owned by the crawl.
struct CrawlShared {
    SlotHost* host = nullptr;
    Project* project = nullptr;
    const Preferences* preferences = nullptr;
    std::string projectFile;
    std::string tempDirectory;  // the crawl's private temporary directory
    LinkTable* table = nullptr;
    CrawlQueue* queue = nullptr;
    EmailCollection* emails = nullptr;
    PageLinkMemo* linkMemo = nullptr;        // what links came to, shared by the crawl's pages
    PendingNames* pendingNames = nullptr;    // the passes that linked names still awaiting answers
    ConnectionPool* pool = nullptr;          // kept connections, shared by the crawl's fetches
    CookieJar* cookies = nullptr;            // what the servers set, sent back with every fetch
    DigestSessions* digestSpaces = nullptr;  // the Digest nonces answered, for the next fetches
    CrawlArchive* archive = nullptr;         // the web archive every fetch goes into; null: none
    PartialFiles* partials = nullptr;        // files cut off mid-transfer, continued; null: none kept
    RenderPass* render = nullptr;            // renders the pages of entries that ask; null: none do
    HandedWrites* writes = nullptr;          // the writer thread's hand-overs; null: written on the loop
    std::FILE* log = nullptr;
    CrawlCounts counts;  // fetched, stored, current, failed and cancelled of the addresses processed
    // The link judge's hook: what robots.txt says of the address for the entry's crawl, so that a
    // refused link stays on the web. Unset: nothing is refused.
    std::function<RobotsVerdict(std::string_view address, int entryIndex)> robotsVerdict;
    // The most addresses the crawl may know. A page is scanned for links only while fewer items
    // than this were queued, and no record is added beyond it; either is a limit reached.
    std::int64_t maxAddresses = DefaultAddressLimit;
    // Per entry (by index): the sites ("scheme://host:port") its start address was redirected to.
    // The entry's credentials go to its start site and these only; an https start never adds a
    // plain one.
    std::vector<std::vector<std::string>> credentialSites;
    // The crawl's trap detection, handed to every page pass; null: none.
    TrapWatch* traps = nullptr;
    // Under a bandwidth cap each fetch takes one body block a step, so that no connection takes
    // what the others were to share.
    bool rateCapped = false;
    // Answers the entries' size and type filters skipped: their links point at the web at the end.
    int skipped = 0;
    // The names of the cookies the entries' form logins set: an answer that clears one ended the
    // login session, and the links of its page are not followed.
    std::vector<std::string> loginCookies;
    // The first reason the crawl stopped early (see noteStop), and its detail text.
    CrawlStop stop = CrawlStop::None;
    std::string stopDetail;
};

// Records why the crawl stops early. Every reason that stopEndsCrawl sets the abort flag: the
// fetches in flight end and the crawl drains. The first reason is kept; one that lets the crawl
// go on (a limit reached, a robots.txt that could not be read) gives way to one that ends it.
void noteStop(CrawlShared& shared, CrawlStop reason, std::string_view detail = {});

// Whether credentials of the entry (its own, or the preferences' for it) may go to address: the
// same scheme, host (ASCII case ignored) and port as the entry's start address, or as a site that
// start address was redirected to.
bool credentialsBelongTo(const CrawlShared& shared, int entryIndex, std::string_view address);

struct ConnectionSlot {
    std::unique_ptr<CrawlItem> item;
    LinkRecord* record = nullptr;
    CrawlMode mode = CrawlMode::Update;
    std::string tempPath;
    std::string localPath;
    int index = 0;
    ConnectionSlotState state = ConnectionSlotState::SlotFinished;
    bool fetchNeeded = false;
    bool keptCopy = false;  // the stored copy stands (recent, or not modified)
    ProjectEntry* entry = nullptr;
    CrawlItem pageContext;
    BodyPass pass = BodyPass::Store;  // what becomes of the body (see chooseBodyPass)
    // A binary by its extension whose stored copy an earlier crawl filed as a page.
    bool storedAsPage = false;
    bool storedAsBinary = false;  // a page by name whose stored copy an earlier crawl found no page
    FetchRequest request;
    FetchArchive archive;       // what the fetch keeps for the crawl's web archive, when it has one
    std::string body;           // the fetched body when it stayed in memory (kept for its buffer)
    bool bodyInMemory = false;  // the fetched body is in body, not in the temporary file
    // The body in memory, stored as received, goes to the writer thread as the slot finishes.
    bool handOverBody = false;
    std::uint8_t statusBefore = StatusNew;  // the record's, as the slot took it up
    HttpFetch fetch;
    FetchProgress progress;
    // The ceiling on the fetch's whole time (0: none) and when the fetch began, in ticks.
    std::uint32_t maxFetchMs = 0;
    std::uint32_t fetchStart = 0;
    // in: the User-Agent sent; and how many more times a 429 or 503 answer may be asked again.
    std::string userAgent;
    int retriesLeft = 0;
    // out: >= 0 when the fetch ended in a 429 or 503 that is to be asked again after this many
    // milliseconds. The slot then finished without recording anything: the item is still its own.
    std::int64_t retryWaitMs = -1;
};

// Fills the slot for item (the slot now owns it) and sets SlotStart. Paths are cut at SlotPathMax.
void startSlot(ConnectionSlot& slot, std::unique_ptr<CrawlItem> item, LinkRecord& record, CrawlMode mode,
               std::string_view localPath, std::string_view tempPath, int index);

// One step; answers the state after it. Never waits for the network.
ConnectionSlotState stepSlot(ConnectionSlot& slot, CrawlShared& shared);

// Runs the pass of a page or stylesheet stored earlier in this crawl again over its stored copy
// (through scratchPath, a file of the crawl's own), so that each link is judged afresh: one that
// robots.txt now refuses points at the web. The copy keeps its modification time. False when
// there is no stored copy to read; a copy that cannot be written again stays as it was.
bool passStoredCopyAgain(const StoredPass& pass, CrawlShared& shared, const std::string& scratchPath);

// What a slot in flight waits on, added to the crawl's wait set.
void addSlotWaits(const ConnectionSlot& slot, WaitSet& waits);

}  // namespace arv
