// Pages rendered by one headless browser, several at once, each in a tab of its own (a window
// each, kept for the next page once its page was taken). Every
// request a page makes stops in the browser (the Fetch domain, at the request stage) and is handed
// to the owner, who answers it with a response or refuses it; the browser never fetches by
// itself. A page is taken (its document with doctype) once it has settled (settle_tracker.h) or
// its cap passed. A browser that ends or stops answering fails the pages it held and is started
// anew for the next page. Everything runs from step(), between the waits of the owner's loop: no
// call blocks. Used by the crawl's render pass (crawl/engine/render_pass.h) and the tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "net/wait_set.h"
#include "render/browser_process.h"
#include "render/settle_tracker.h"

namespace arv {

struct RenderSettings {
    std::string program = DefaultBrowserProgram;
    std::string tempRoot;  // where each browser's profile folder is made
    int tabs = 4;          // pages rendered at once
    SettleTimes times;
    bool keepScripts = false;  // the stored document keeps its scripts runnable
    // A page whose document was asked for and not given in this time: the browser hangs.
    int answerGraceMs = 3000;
};

// A request of a page, waiting for its answer.
struct PausedRequest {
    int page = 0;
    std::string requestId;
    std::string url;
    std::string method;
    std::string resourceType;  // "Document", "Script", "Image", "Fetch", "XHR" ...
};

struct ResponseField {
    std::string name;
    std::string value;
};

struct RenderOutcome {
    int page = 0;
    bool ok = false;
    std::string html;     // ok: the rendered document with its doctype
    std::string failure;  // !ok: why, in words for the log
};

class BrowserSession {
public:
    explicit BrowserSession(RenderSettings settings);
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // Opens url in a free tab, starting the browser first if none runs. The page's number, or -1:
    // no tab free, or the browser could not start (startFailure() says why).
    int open(const std::string& url, std::uint32_t now);
    bool tabFree() const { return static_cast<int>(pages_.size()) < settings_.tabs; }
    std::size_t pagesOpen() const { return pages_.size(); }
    const std::string& startFailure() const { return startFailure_; }

    // Reads and writes the pipe, handles what came, and moves each page on as its time comes.
    void step(std::uint32_t now);
    void addWaits(WaitSet& waits, std::uint32_t now) const;

    std::vector<PausedRequest> takePaused();
    std::vector<RenderOutcome> takeFinished();
    // Answers a paused request; one of a page that has finished meanwhile is dropped.
    void fulfill(const PausedRequest& request, int status, const std::vector<ResponseField>& fields,
                 std::string_view body);
    void refuse(const PausedRequest& request);
    // Ends the browser; open pages fail.
    void shutDown();

private:
    struct Page;
    enum class Purpose { CreateTarget, Attach, Navigate, LazyPass, Capture, Other };
    struct Pending {
        int page = 0;
        Purpose purpose = Purpose::Other;
    };

    int send(std::string_view method, const nlohmann::json& params, const std::string& sessionId, int page,
             Purpose purpose);
    void handle(const std::string& text, std::uint32_t now);
    void handleReply(int id, const nlohmann::json& message, std::uint32_t now);
    void handleEvent(const nlohmann::json& message, std::uint32_t now);
    void advance(Page& page, std::uint32_t now);
    std::uint32_t hangClockStart(const Page& page) const;
    std::uint32_t hangLimit(const Page& page) const;
    void finish(int page, bool ok, std::string html, std::string failure);
    void failAll(const std::string& failure);
    Page* pageById(int page);
    Page* pageBySession(const std::string& sessionId);

    RenderSettings settings_;
    BrowserProcess browser_;
    std::string startFailure_;
    int nextMessage_ = 1;
    int nextPage_ = 1;
    std::map<int, Pending> pending_;
    std::vector<std::unique_ptr<Page>> pages_;
    struct IdleTab {
        std::string targetId;
        std::string sessionId;
    };
    std::vector<IdleTab> idleTabs_;  // tabs whose pages were taken, for the next pages
    std::vector<PausedRequest> paused_;
    std::vector<RenderOutcome> finished_;
};

// RFC 4648 Base64 of bytes, as the protocol carries bodies.
std::string base64Of(std::string_view bytes);

}  // namespace arv
