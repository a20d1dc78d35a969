// Pages rendered by a headless browser before they are stored, for entries that ask for it. A
// page already fetched and passed as received is handed here with its fetched body; the browser
// opens it, and every request it makes is answered by the crawl: the page from that body, an
// address the entry's rules accept from its stored copy once the crawl has it (queued as a page
// requisite through the ordinary crawl when it is new), anything else refused. The settled
// document then goes through the page pass again, replacing the stored copy, so its links are
// rewritten and those that only scripts made join the crawl. A page that cannot be rendered keeps
// the copy of its fetched body, with a line in the log. Runs from the crawl loop's passes; owns
// the browser session (render/browser_session.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "crawl/store/link_record.h"
#include "net/wait_set.h"
#include "render/browser_session.h"

namespace arv {

struct CrawlShared;
struct ConnectionSlot;
struct Project;

// Whether some enabled entry of the project renders its pages.
bool projectRenders(const Project& project);
// The browser a crawl renders with: ARVENSTOW_BROWSER when set, else Debian's chromium.
std::string renderBrowserProgram();
// Empty when rendering can start; else the text that says what to install.
std::string renderBrowserMissing();

class RenderPass {
public:
    RenderPass(CrawlShared& shared, const std::string& tempDirectory);
    ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // Whether the page the slot just stored is one to render.
    bool wants(const ConnectionSlot& slot) const;
    // Takes the slot's page (its fetched body is copied) to render when a tab is free.
    void take(const ConnectionSlot& slot, bool followLinks);
    void step(std::uint32_t now);
    void addWaits(WaitSet& waits, std::uint32_t now) const;
    bool idle() const { return queued_.empty() && rendering_.empty() && settled_.empty(); }
    // The crawl stops: pages not rendered keep their fetched copies.
    void stop();

private:
    struct Job;
    struct Waiting {
        PausedRequest request;
        LinkRecord* record = nullptr;
    };
    void answer(const PausedRequest& request);
    bool answerFromCopy(const PausedRequest& request, const LinkRecord& record);
    void answerWaiting();
    void complete(const RenderOutcome& outcome);
    // A rendered page waits while the writer thread still holds its fetched copy.
    struct Settled {
        std::unique_ptr<Job> job;
        std::string html;
    };
    bool fetchedCopyPending(const Job& job) const;
    void storeSettled();
    void storeRendered(Job& job, const std::string& html);
    void noteNotRendered(const std::string& address, const std::string& why);
    Job* jobOf(int page);

    CrawlShared& shared_;
    BrowserSession session_;
    bool unavailable_ = false;  // the browser could not start: nothing more is rendered
    std::deque<std::unique_ptr<Job>> queued_;
    std::vector<std::unique_ptr<Job>> rendering_;
    std::vector<Waiting> waiting_;
    std::vector<Settled> settled_;
};

}  // namespace arv
