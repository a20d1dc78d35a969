/*
 * Drives pages through one headless browser over its message pipe and gives back each page's
 * document as text. A page is opened, then moved along by repeated step() calls, which read
 * replies and events, ask the page's settle tracker whether to wait, run the lazy pass or capture,
 * and send what that calls for. Requests the browser pauses are queued for the caller, who takes
 * them and answers each with fulfill or refuse. However a page ends, it leaves through finish,
 * which queues one outcome. All pages share the browser process, so when it hangs or dies they
 * fail together.
 */
#include "render/browser_session.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "net/network.h"
#include "render/page_scripts.h"

namespace arv {

using Json = nlohmann::json;

namespace {

// The prefix that keeps a paused request's id apart from the network's ids in one settle count.
constexpr std::string_view PausedPrefix = "paused:";

// A missing key and a value that is not a string both read as empty, so callers test for emptiness
// alone and a reply of unexpected shape throws nothing here.
std::string stringAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Standard base64 with padding: every three bytes become four characters, and a tail of one or two
// bytes is filled up with '='. "Hi" (0x48 0x69) gives v = 0x486900, whose leading six-bit groups
// 18, 6 and 36 come out as "SGk=".
std::string base64Of(std::string_view bytes) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact final length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {Alphabet[v >> 18], Alphabet[(v >> 12) & 63], Alphabet[(v >> 6) & 63], Alphabet[v & 63]};
    }
    // The loop stops with at most two bytes left; when the length is a multiple of three neither
    // branch runs and no padding is added.
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {Alphabet[v >> 18], Alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {Alphabet[v >> 18], Alphabet[(v >> 12) & 63], Alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// One address being rendered. A new tab goes through Creating and Attaching to Loading, while a
// reused tab begins at Loading. The lazy pass is a detour from Loading, and Capturing waits for
// the document's text.
struct BrowserSession::Page {
    enum class State { Creating, Attaching, Loading, LazyPass, Capturing };
    Page(int number, std::string address, SettleTimes times, std::uint32_t now)
        : id(number), url(std::move(address)), settle(times, now), openedAt(now) {}
    int id;
    std::string url;
    std::string targetId;
    std::string sessionId;
    State state = State::Creating;
    SettleTracker settle;
    std::uint32_t openedAt;
    std::uint32_t askedAt = 0;  // when the document was asked for
};

// A tab count of zero or less is raised to 1.
BrowserSession::BrowserSession(RenderSettings settings) : settings_(std::move(settings)) {
    settings_.tabs = std::max(1, settings_.tabs);
}

BrowserSession::~BrowserSession() { browser_.stop(); }

// Answers the new page's number, or -1 when no tab is free or the browser cannot be started;
// startFailure_ then holds the reason for the latter. The browser is started here on demand, so
// one ended after a hang comes back with the next page. The result arrives later through
// takeFinished.
int BrowserSession::open(const std::string& url, std::uint32_t now) {
    if (!tabFree()) return -1;
    if (!browser_.running()) {
        // Awaited replies and idle tabs belong to the process that is gone; a new browser knows
        // none of their ids.
        pending_.clear();
        idleTabs_.clear();
        startFailure_ = browser_.start(settings_.program, settings_.tempRoot);
        if (!startFailure_.empty()) return -1;
    }
    const int id = nextPage_++;
    pages_.push_back(std::make_unique<Page>(id, url, settings_.times, now));
    // A tab that rendered a page before takes the next one: a new window costs far more than
    // the navigation. What the earlier page still had going ends with it.
    if (!idleTabs_.empty()) {
        Page& page = *pages_.back();
        page.targetId = std::move(idleTabs_.back().targetId);
        page.sessionId = std::move(idleTabs_.back().sessionId);
        idleTabs_.pop_back();
        // Creating and attaching are skipped because the session already exists, with its events,
        // observer script and request interception set up when the tab was first attached.
        page.state = Page::State::Loading;
        send("Page.navigate", Json{{"url", page.url}}, page.sessionId, page.id, Purpose::Navigate);
        return id;
    }
    // A window each: a tab behind another in its window is hidden, and the browser slows the
    // timers and stops the frames of hidden pages.
    send("Target.createTarget", Json{{"url", "about:blank"}, {"newWindow", true}}, {}, id,
         Purpose::CreateTarget);
    return id;
}

// Queues one command and records under its id which page asked and why, so that handleReply can
// pick the next move. Nothing is written until the browser is pumped. A null params is left out of
// the message, and an empty sessionId addresses the browser itself instead of a tab.
int BrowserSession::send(std::string_view method, const Json& params, const std::string& sessionId, int page,
                         Purpose purpose) {
    const int id = nextMessage_++;
    Json message{{"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    // By default dump throws on bytes that are not valid UTF-8, which a header value or an address
    // may hold; here they are replaced.
    browser_.send(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    pending_[id] = Pending{page, purpose};
    return id;
}

BrowserSession::Page* BrowserSession::pageById(int page) {
    for (auto& p : pages_)
        if (p->id == page) return p.get();
    return nullptr;
}

BrowserSession::Page* BrowserSession::pageBySession(const std::string& sessionId) {
    // Pages not yet attached have an empty session id too, so without this test an event of the
    // browser itself would be credited to one of them.
    if (sessionId.empty()) return nullptr;
    for (auto& p : pages_)
        if (p->sessionId == sessionId) return p.get();
    return nullptr;
}

void BrowserSession::step(std::uint32_t now) {
    if (!pages_.empty() && !browser_.running()) failAll("the browser is not running");
    if (!browser_.running()) return;
    // The result is judged only after the messages are handled: a document that arrived just
    // before the browser died still counts as a success.
    const bool alive = browser_.pump();
    while (std::optional<std::string> text = browser_.nextMessage()) handle(*text, now);
    if (!alive) {
        failAll("the browser ended");
        browser_.stop();
        return;
    }
    // advance may fail every page and empty the list, so the index moves on only when the same
    // page is still in its place.
    for (std::size_t i = 0; i < pages_.size();) {
        const int id = pages_[i]->id;
        advance(*pages_[i], now);
        if (i < pages_.size() && pages_[i]->id == id) ++i;
    }
    if (browser_.running()) (void)browser_.pump();  // what the pages asked goes out now
}

// Until the document is asked for, the clock runs from the opening, tab creation included; from
// then on it runs from the request for the document.
std::uint32_t BrowserSession::hangClockStart(const Page& page) const {
    return page.state == Page::State::Capturing ? page.askedAt : page.openedAt;
}

// A page asked for its document answers within the grace; any other is taken by its cap, so one
// still not taken by the cap and the grace was never served by the browser.
std::uint32_t BrowserSession::hangLimit(const Page& page) const {
    // With a cap of 30000 ms and a grace of 10000, a page has 40000 ms from its opening to reach
    // the capture, and then 10000 ms to deliver the document.
    const int limit =
        settings_.answerGraceMs + (page.state == Page::State::Capturing ? 0 : settings_.times.capMs);
    return static_cast<std::uint32_t>(limit);
}

void BrowserSession::advance(Page& page, std::uint32_t now) {
    // A page that was asked for its document and says nothing, or one that never got as far as
    // loading by its cap: the browser hangs. It is ended, and started anew for the next page.
    if (ticksBetween(hangClockStart(page), now) >= hangLimit(page)) {
        // One silent page costs all the open ones, since they share the process. failAll also
        // destroys the page this reference names, so nothing may use it afterwards.
        failAll("the browser stopped answering");
        browser_.stop();
        return;
    }
    if (page.state != Page::State::Loading && page.state != Page::State::LazyPass) return;
    switch (page.settle.due(now)) {
        case SettleStep::Wait:
            break;
        case SettleStep::RunLazyPass:
            page.state = Page::State::LazyPass;
            send("Runtime.evaluate", Json{{"expression", lazyPassScript()}, {"returnByValue", true}},
                 page.sessionId, page.id, Purpose::LazyPass);
            break;
        case SettleStep::Capture:
            page.state = Page::State::Capturing;
            page.askedAt = now;
            // returnByValue puts the text itself in the reply instead of a handle to an object in
            // the browser.
            send("Runtime.evaluate",
                 Json{{"expression", captureScript(settings_.keepScripts)}, {"returnByValue", true}},
                 page.sessionId, page.id, Purpose::Capture);
            break;
    }
}

void BrowserSession::handle(const std::string& text, std::uint32_t now) {
    // Parsing with exceptions off turns malformed text into a discarded value, which is not an
    // object and is dropped by the next test.
    const Json message = Json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    const auto id = message.find("id");
    if (id != message.end() && id->is_number_integer())
        handleReply(id->get<int>(), message, now);
    else
        handleEvent(message, now);
}

// Moves a page on according to what the answered command was for. Replies to unknown ids, or for
// pages that have finished meanwhile, are ignored. finish destroys the page, so each branch that
// calls it returns at once.
void BrowserSession::handleReply(int id, const Json& message, std::uint32_t now) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Copied, because erasing the entry invalidates the iterator.
    const Pending pending = it->second;
    pending_.erase(it);
    Page* page = pageById(pending.page);
    if (!page) return;
    const bool error = message.contains("error");
    const Json result = message.value("result", Json::object());
    switch (pending.purpose) {
        case Purpose::CreateTarget:
            page->targetId = stringAt(result, "targetId");
            if (error || page->targetId.empty()) return finish(page->id, false, {}, "no tab could be opened");
            page->state = Page::State::Attaching;
            // With flatten, the tab's messages travel over the same pipe marked with a sessionId,
            // which is what send and pageBySession rely on.
            send("Target.attachToTarget", Json{{"targetId", page->targetId}, {"flatten", true}}, {}, page->id,
                 Purpose::Attach);
            return;
        case Purpose::Attach: {
            page->sessionId = stringAt(result, "sessionId");
            if (error || page->sessionId.empty())
                return finish(page->id, false, {}, "the tab could not be reached");
            const std::string& session = page->sessionId;
            // All of this is sent ahead of the navigation: the observer script must be in place
            // before the document is created, and interception before its first request.
            send("Page.enable", Json(), session, page->id, Purpose::Other);
            send("Network.enable", Json(), session, page->id, Purpose::Other);
            send("Page.addScriptToEvaluateOnNewDocument", Json{{"source", observerHookScript()}}, session,
                 page->id, Purpose::Other);
            // Pauses each matching request before it goes out; it then waits in the browser until
            // fulfill or refuse answers it.
            send("Fetch.enable",
                 Json{{"patterns", Json::array({Json{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
                 session, page->id, Purpose::Other);
            send("Page.navigate", Json{{"url", page->url}}, session, page->id, Purpose::Navigate);
            page->state = Page::State::Loading;
            return;
        }
        // A reply without an error only means that the navigation was accepted. The state stays
        // Loading, and the load itself is reported by Page.loadEventFired.
        case Purpose::Navigate: {
            const std::string failure = stringAt(result, "errorText");
            if (error || !failure.empty())
                return finish(page->id, false, {},
                              failure.empty() ? "the page could not be opened" : failure);
            return;
        }
        case Purpose::LazyPass:
            page->settle.lazyPassDone(now);
            page->state = Page::State::Loading;
            return;
        case Purpose::Capture: {
            // The evaluation's reply nests its value as result.result.value. Anything but a
            // string, or a script that threw, counts as a failure.
            const Json value = result.value("result", Json::object()).value("value", Json());
            if (error || !value.is_string() || result.contains("exceptionDetails"))
                return finish(page->id, false, {}, "the document could not be read");
            return finish(page->id, true, value.get<std::string>(), {});
        }
        case Purpose::Other:
            return;
    }
}

void BrowserSession::handleEvent(const Json& message, std::uint32_t now) {
    const std::string method = stringAt(message, "method");
    const Json params = message.value("params", Json::object());
    if (method == "Target.detachedFromTarget" || method == "Target.targetDestroyed") {
        std::erase_if(idleTabs_, [&](const IdleTab& tab) {
            return tab.sessionId == stringAt(params, "sessionId") ||
                   tab.targetId == stringAt(params, "targetId");
        });
        // Ids still empty in a page being opened are skipped, because a missing parameter also
        // reads as empty and would match them. finish erases from the list being walked, so the
        // loop must end with it.
        for (auto& p : pages_)
            if ((!p->sessionId.empty() && p->sessionId == stringAt(params, "sessionId")) ||
                (!p->targetId.empty() && p->targetId == stringAt(params, "targetId")))
                return finish(p->id, false, {}, "the tab closed");
        return;
    }
    Page* page = pageBySession(stringAt(message, "sessionId"));
    if (!page) return;
    if (method == "Fetch.requestPaused") {
        const Json request = params.value("request", Json::object());
        PausedRequest paused{page->id, stringAt(params, "requestId"), stringAt(request, "url"),
                             stringAt(request, "method"), stringAt(params, "resourceType")};
        // Requests of type Other do not hold up settling, yet they are queued below like the rest,
        // since they too stay paused until answered.
        if (paused.resourceType != "Other")
            page->settle.requestStarted(std::string(PausedPrefix) + paused.requestId, now);
        paused_.push_back(std::move(paused));
    } else if (method == "Network.requestWillBeSent") {
        // The browser's own look-ups (the site's icon, after the load) are not the page loading.
        if (stringAt(params, "type") != "Other")
            page->settle.requestStarted(stringAt(params, "requestId"), now);
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
        // A failed request ends like a finished one, as nothing more will come of it.
        page->settle.requestEnded(stringAt(params, "requestId"), now);
    } else if (method == "Page.loadEventFired") {
        page->settle.loaded(now);
    } else if (method == "Inspector.targetCrashed") {
        finish(page->id, false, {}, "the tab crashed");
    }
}

// Answers a paused request with a response the crawl supplies. The page may have ended while the
// answer was being fetched; it is then dropped. The protocol carries the body as base64, so it
// grows by about a third.
void BrowserSession::fulfill(const PausedRequest& request, int status,
                             const std::vector<ResponseField>& fields, std::string_view body) {
    Page* page = pageById(request.page);
    if (!page || !browser_.running()) return;
    Json headers = Json::array();
    for (const ResponseField& field : fields)
        headers.push_back(Json{{"name", field.name}, {"value", field.value}});
    send("Fetch.fulfillRequest",
         Json{{"requestId", request.requestId},
              {"responseCode", status},
              {"responseHeaders", std::move(headers)},
              {"body", base64Of(body)}},
         page->sessionId, page->id, Purpose::Other);
    // The key must be built just as handleEvent built it, or the request counted there is not the
    // one ended here.
    page->settle.requestEnded(std::string(PausedPrefix) + request.requestId, tickCount());
}

// The counterpart of fulfill for an address that is not to be loaded: the page sees a blocked
// request and its settling goes on without it.
void BrowserSession::refuse(const PausedRequest& request) {
    Page* page = pageById(request.page);
    if (!page || !browser_.running()) return;
    send("Fetch.failRequest", Json{{"requestId", request.requestId}, {"errorReason", "BlockedByClient"}},
         page->sessionId, page->id, Purpose::Other);
    page->settle.requestEnded(std::string(PausedPrefix) + request.requestId, tickCount());
}

// The single way out for a page. Since the page is erased here, a second call with the same number
// finds nothing, and each page yields one outcome. The number is taken by value because the Page
// that holds it is destroyed on the way.
void BrowserSession::finish(int id, bool ok, std::string html, std::string failure) {
    const auto it = std::find_if(pages_.begin(), pages_.end(), [id](const auto& p) { return p->id == id; });
    if (it == pages_.end()) return;
    // A tab that gave its page serves the next; one that failed may be what failed, and goes.
    if (ok && !(*it)->sessionId.empty())
        idleTabs_.push_back(IdleTab{(*it)->targetId, (*it)->sessionId});
    else if (!(*it)->targetId.empty() && browser_.running())
        send("Target.closeTarget", Json{{"targetId", (*it)->targetId}}, {}, 0, Purpose::Other);
    pages_.erase(it);
    // Requests the caller has not taken yet go with their page; those already taken are caught by
    // the page look-up in fulfill and refuse.
    paused_.erase(
        std::remove_if(paused_.begin(), paused_.end(), [id](const PausedRequest& r) { return r.page == id; }),
        paused_.end());
    finished_.push_back(RenderOutcome{id, ok, std::move(html), std::move(failure)});
}

// finish removes the front page each time, so the loop ends. Idle tabs are forgotten as well:
// callers use this when the browser is gone or about to be stopped.
void BrowserSession::failAll(const std::string& failure) {
    while (!pages_.empty()) finish(pages_.front()->id, false, {}, failure);
    pending_.clear();
    idleTabs_.clear();
}

// Unlike the destructor, this leaves a failed outcome for every page still open, which
// takeFinished can still collect.
void BrowserSession::shutDown() {
    failAll("the crawl ended");
    browser_.stop();
}

void BrowserSession::addWaits(WaitSet& waits, std::uint32_t now) const {
    browser_.addWaits(waits);
    // Paused requests and outcomes are waiting for the caller, not for the browser, so no
    // descriptor would end the wait for them.
    if (!paused_.empty() || !finished_.empty()) waits.wakeNow();
    for (const auto& page : pages_) {
        const std::uint32_t waited = ticksBetween(hangClockStart(*page), now);
        const std::uint32_t limit = hangLimit(*page);
        // The comparison comes first because the subtraction is unsigned: a page 5 ms overdue
        // would otherwise wrap to a huge number instead of giving 0.
        waits.limitTimeout(waited >= limit ? 0 : static_cast<int>(limit - waited));
        // A page in its settle windows is looked at again when the next window may close.
        if (page->state == Page::State::Loading) waits.limitTimeout(page->settle.msUntilDue(now));
    }
}

// Hands over the list and leaves it empty, so each request is given out once and its answer is
// then up to the caller.
std::vector<PausedRequest> BrowserSession::takePaused() { return std::exchange(paused_, {}); }
std::vector<RenderOutcome> BrowserSession::takeFinished() { return std::exchange(finished_, {}); }

}  // namespace arv
