// The crawl loop's own state, shared by its files: crawl_run.cpp (set-up, the end, runCrawl) and
// crawl_loop.cpp (the passes: slots, starts, waits). Not for use outside the engine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "crawl/engine/connection_slot.h"
#include "crawl/engine/crawl_archive.h"
#include "crawl/engine/crawl_run.h"
#include "crawl/engine/free_space_watch.h"
#include "crawl/engine/handed_writes.h"
#include "crawl/engine/render_pass.h"
#include "crawl/engine/slot_readiness.h"
#include "crawl/links/trap_watch.h"
#include "crawl/polite/politeness.h"
#include "crawl/reports/reports.h"
#include "crawl/reports/status_rows.h"
#include "crawl/store/crawl_journal.h"
#include "crawl/store/crawl_queue.h"
#include "crawl/store/link_table.h"
#include "crawl/store/partial_files.h"
#include "html/email_collection.h"
#include "http/connection_pool.h"
#include "http/cookie_jar.h"
#include "http/digest_sessions.h"
#include "net/network.h"
#include "net/wait_set.h"
#include "support/place_below.h"
#include "support/token_bucket.h"

namespace arv {

class CrawlRun : public CrawlControl, public SlotHost {
public:
    CrawlRun(Project& project, const Preferences& preferences, const std::string& projectFile, CrawlMode mode,
             CrawlFrontEnd& frontEnd, std::string tempDirectory)
        : project_(project),
          preferences_(preferences),
          projectFile_(projectFile),
          mode_(mode),
          frontEnd_(frontEnd),
          tempDirectory_(std::move(tempDirectory)) {}

    void execute(CrawlResult& result);

    void cancel() override { noteStop(shared_, CrawlStop::Cancelled); }
    void interrupt() override { noteStop(shared_, CrawlStop::Interrupted); }
    void stopAtOnce() override {
        stopAtOnce_ = true;
        noteStop(shared_, CrawlStop::Interrupted);
        setAbort(true);
    }
    bool cancelled() const override { return isAborted(); }
    int connections() const override { return connections_; }
    void setConnections(int n) override { connections_ = std::clamp(n, 1, MaxConnections); }
    void pauseClock() override {
        if (!paused_) pausedAt_ = tickCount();
        paused_ = true;
    }
    void resumeClock() override {
        if (paused_) pausedMs_ += ticksBetween(pausedAt_, tickCount());
        paused_ = false;
    }

    // What the slots ask of the crawl.
    void noteUnsettled(StoredPass pass, std::vector<std::string> addresses) override {
        politeness_.noteUnsettled(std::move(pass), addresses);
    }
    void reportFailure(std::string_view address, std::string_view reason) override {
        frontEnd_.noteFailure(address, reason);
    }
    void setStatus(int slot, std::string_view location, std::string_view status) override {
        statusRows_.setStatus(slot, location, status);
    }
    void setReceiving(int slot, std::int64_t received, std::int64_t elapsedMs) override {
        statusRows_.setReceiving(slot, received, elapsedMs);
        noteReceived(slot, received);
    }
    void letUserInterfaceRun() override {
        CrawlWait none;
        frontEnd_.pump(*this, none);
    }

private:
    void setUp();
    bool logIn();  // login_flow.cpp
    void seedQueue();
    void mainLoop();
    void drain();
    void finish(CrawlResult& result);
    void saveCookies();
    void noteReportNotWritten(const std::string& failure);
    bool keepsEarlierTable(bool aborted, const std::string& tablePath) const;
    bool saveTable(bool aborted);
    bool resumeFromJournal(const std::string& tablePath);
    void pointUnfetchedLinksAtTheWeb();
    std::string summaryNow(bool aborted, const CrawlCounts& counts) const;
    std::uint32_t elapsedNow() const;
    bool askRemoval();

    void noteReceived(int slot, std::int64_t received);
    // The budgets of the whole crawl (crawl_budgets.cpp): set up from the preferences, the bytes
    // and time spent against them, and the connections the bandwidth cap holds back.
    void setUpBudgets();
    void checkBudgets();
    [[nodiscard]] bool heldByRate(std::size_t k, std::uint32_t now) const;
    void openRateForPass(std::uint32_t now);
    [[nodiscard]] bool heldThisPass(std::size_t k) const;
    void refreshRows() { statusRows_.refresh(frontEnd_, rows_, busy_); }
    void refreshDisplay();
    int stepAllSlots(bool startQueued);
    bool advanceSlot(std::size_t k, std::uint32_t now);
    int startQueuedItem();
    bool anyBusy() const;
    bool slotCanProceed(int i, std::uint32_t now) const;
    void prepareWait(bool workReady);
    void pollReadiness();
    void pump();
    void startItem(int free, int host, std::unique_ptr<CrawlItem> item);
    void failUnsafePlace(const CrawlItem& item, const std::string& offending);
    int takeSlotRow(std::string_view address);
    bool slotRowFree() const;
    void slotFinished(std::size_t k);
    void stepPoliteness();
    void runPassesDue();
    void noteHostStops();
    bool allDone() const;
    // Rendering (crawl_render.cpp): the browser of entries that render, stepped with the slots.
    void startRenderPass();
    void stepRenderPass();
    void addRenderWaits(bool& wakeNow);
    void stopRenderPass();
    bool renderIdle() const { return !render_ || render_->idle(); }
    bool allButWritesDone() const;

    // What the crawl copies, and for whom.
    Project& project_;
    const Preferences& preferences_;
    std::string projectFile_;
    CrawlMode mode_;
    CrawlFrontEnd& frontEnd_;
    std::string tempDirectory_;  // the crawl's private one, inside the base directory
    std::string userAgent_;

    // What the crawl knows and keeps: the addresses waiting, the link table and what its pages'
    // links came to, the e-mail addresses found, the log, and the slots' shared state.
    CrawlQueue queue_;
    LinkTable table_;
    CrawlJournal journal_;     // attached to table_ while the crawl runs
    PartialFiles partials_;    // the files cut off mid-transfer, continued by this crawl
    bool stopAtOnce_ = false;  // a second stop came: the crawl ends without its passes again
    std::int64_t journalValidLength_ = 0;
    PageLinkMemo linkMemo_;  // holds pointers into table_
    EmailCollection emails_;
    CrawlLog log_;
    int logOpenError_ = 0;  // errno of a log that could not be made
    CrawlShared shared_;
    std::optional<PlacesBelow> places_;  // the directories made (or found), kept open for the checks
    FreeSpaceWatch freeSpace_;           // when the base directory's free space is asked again
    int passesAgain_ = 0;                // names the scratch files of the passes run again
    PendingNames pendingNames_;
    std::optional<HandedWrites> writes_;  // the stored files the writer thread has yet to write
    // Passes due again over pages whose writes are under way: run once the pages are whole.
    std::vector<StoredPass> passesAwaitingWrites_;

    // How it treats the servers: the hosts' queues, robots.txt and "come back later"; the kept
    // connections; the cookies they set, kept with the project between crawls.
    Politeness politeness_;
    ConnectionPool pool_;
    CookieJar cookies_;
    DigestSessions digestSpaces_;         // the Digest answers kept between fetches of one crawl
    CrawlArchive archive_;                // the web archive beside the copy, when the project asks for one
    std::unique_ptr<RenderPass> render_;  // when an entry renders its pages

    // The slots: each one's state, whether it is busy, its host, and what it waits on.
    std::array<ConnectionSlot, MaxConnections> slots_{};
    std::array<bool, MaxConnections> busy_{};
    std::array<int, MaxConnections> slotHost_{};  // the politeness unit's host of each busy slot
    std::array<SlotWait, MaxConnections> slotWaits_{};
    int connections_ = 1;
    int rows_ = 0;  // slot rows shown; busy slots all lie below it
    CrawlWait wait_;
    WaitSet waitSet_;

    // What the front end shows, and the clock it shows (without the time questions waited).
    StatusRows statusRows_;
    bool displayShown_ = false;
    std::array<std::int64_t, 10> lastShown_{};
    // Bytes received by the whole crawl; each slot's body so far, from which its next report adds
    // only the difference (a body's first report is 0, so a new fetch starts from nothing).
    std::int64_t bytesReceived_ = 0;
    std::array<std::int64_t, MaxConnections> slotReceived_{};
    // The budgets: the cap on the crawl's bandwidth, and the endless series it watches for.
    TokenBucket rateBucket_;
    bool rateOpen_ = true;  // the bucket was ready when this pass began
    TrapWatch traps_;
    std::uint32_t start_ = 0;
    std::uint32_t elapsed_ = 0;
    bool paused_ = false;
    std::uint32_t pausedAt_ = 0;
    std::uint32_t pausedMs_ = 0;  // spent waiting for answers to questions
};

}  // namespace arv
