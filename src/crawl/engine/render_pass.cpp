#include "crawl/engine/render_pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "crawl/engine/connection_slot.h"
#include "crawl/engine/handed_writes.h"
#include "crawl/engine/slot_outcomes.h"
#include "crawl/links/link_judgement.h"
#include "crawl/links/link_scratch.h"
#include "crawl/passes/stored_pass.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "crawl/store/storage_layout.h"
#include "project/project.h"
#include "support/regular_file.h"
#include "support/strings.h"

namespace arv {

namespace {

constexpr int DefaultRenderTabs = 4;

// The types a browser insists on before it uses a body (a sheet, a module, a document); other
// kinds it recognises by their bytes.
std::string mediaTypeByName(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static const std::pair<const char*, const char*> types[] = {
        {"css", "text/css"},          {"js", "text/javascript"},  {"mjs", "text/javascript"},
        {"json", "application/json"}, {"html", "text/html"},      {"htm", "text/html"},
        {"svg", "image/svg+xml"},     {"xml", "application/xml"}, {"wasm", "application/wasm"},
        {"txt", "text/plain"}};
    for (const auto& [name, type] : types)
        if (extension == name) return type;
    return {};
}

std::string withoutFragment(std::string_view address) {
    return std::string(address.substr(0, address.find('#')));
}

// A stored copy or fetched body handed to the browser; larger ones are refused rather than held.
constexpr std::size_t MaxAnswerBytes = 64u * 1024 * 1024;

bool readStoredFile(const std::string& path, std::string& body) {
    std::optional<std::string> stored = readRegularFile(path, MaxAnswerBytes, true, O_NOFOLLOW);
    if (!stored) return false;
    body = std::move(*stored);
    return true;
}

bool pageMadeRequest(std::string_view resourceType) {
    for (std::string_view own : {"Other", "Ping", "CSPViolationReport", "Preflight", "SignedExchange"})
        if (resourceType == own) return false;
    return true;
}

bool isWebScheme(std::string_view address) {
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

}  // namespace

struct RenderPass::Job {
    CrawlItem item;         // as fetched: its address is where the page came from
    CrawlItem pageContext;  // as taken up: where it is stored
    bool followLinks = false;
    std::string body;
    std::string contentType;
    LinkRecord* record = nullptr;
    int page = -1;
};

bool projectRenders(const Project& project) {
    for (const auto& entry : project.Entries)
        if (entry->Enabled != 0 && entry->Render != 0) return true;
    return false;
}

std::string renderBrowserProgram() {
    const char* chosen = std::getenv("ARVENSTOW_BROWSER");
    return chosen && *chosen ? std::string(chosen) : std::string(DefaultBrowserProgram);
}

std::string renderBrowserMissing() {
    const std::string program = renderBrowserProgram();
    if (browserAvailable(program)) return {};
    return formatText(TextRenderNoBrowser, (program + " not found").c_str());
}

namespace {

RenderSettings settingsFor(const Project& project, const std::string& tempDirectory) {
    RenderSettings settings;
    settings.program = renderBrowserProgram();
    settings.tempRoot = tempDirectory;
    settings.tabs = 0;
    for (const auto& entry : project.Entries) {
        if (entry->Enabled == 0 || entry->Render == 0) continue;
        settings.tabs =
            std::max(settings.tabs, entry->RenderTabs == 0 ? DefaultRenderTabs : int{entry->RenderTabs});
        settings.keepScripts = settings.keepScripts || entry->KeepScripts != 0;
    }
    if (settings.tabs == 0) settings.tabs = DefaultRenderTabs;
    return settings;
}

}  // namespace

RenderPass::RenderPass(CrawlShared& shared, const std::string& tempDirectory)
    : shared_(shared), session_(settingsFor(*shared.project, tempDirectory)) {}

RenderPass::~RenderPass() { stop(); }

bool RenderPass::wants(const ConnectionSlot& slot) const {
    return !unavailable_ && slot.entry && slot.entry->Render != 0 && slot.pass == BodyPass::Page &&
           slot.fetchNeeded && slot.record && slot.item;
}

void RenderPass::take(const ConnectionSlot& slot, bool followLinks) {
    auto job = std::make_unique<Job>();
    job->item = *slot.item;
    job->pageContext = slot.pageContext;
    job->followLinks = followLinks;
    job->record = slot.record;
    job->contentType = slot.request.ContentType.empty() ? std::string("text/html") : slot.request.ContentType;
    if (slot.bodyInMemory)
        job->body = slot.body;
    else if (!readStoredFile(slot.tempPath, job->body))
        return noteNotRendered(job->item.Address, "the fetched body could not be read again");
    queued_.push_back(std::move(job));
}

RenderPass::Job* RenderPass::jobOf(int page) {
    for (auto& job : rendering_)
        if (job->page == page) return job.get();
    return nullptr;
}

void RenderPass::step(std::uint32_t now) {
    if (isAborted()) return stop();
    while (!queued_.empty() && session_.tabFree() && !unavailable_) {
        Job& job = *queued_.front();
        job.page = session_.open(job.item.Address, now);
        if (job.page < 0) {
            // No browser: every page waiting keeps its fetched copy, and no more are taken.
            unavailable_ = true;
            const std::string why = formatText(TextRenderNoBrowser, session_.startFailure().c_str());
            logNote(shared_.log, why);
            if (shared_.host) shared_.host->reportFailure(job.item.Address, why);
            queued_.clear();
            break;
        }
        rendering_.push_back(std::move(queued_.front()));
        queued_.pop_front();
    }
    session_.step(now);
    for (const PausedRequest& request : session_.takePaused()) answer(request);
    answerWaiting();
    for (const RenderOutcome& outcome : session_.takeFinished()) complete(outcome);
    storeSettled();
    session_.step(now);  // the answers go out without waiting for the next pass
}

void RenderPass::answer(const PausedRequest& request) {
    Job* job = jobOf(request.page);
    if (!job) return;
    const std::string address = withoutFragment(request.url);
    if (address == job->item.Address || address == job->pageContext.Address)
        return session_.fulfill(request, 200, {{"Content-Type", job->contentType}}, job->body);
    // A copy answers what a page reads; what it would send has nowhere to go.
    if (!isWebScheme(address) || (request.method != "GET" && request.method != "HEAD"))
        return session_.refuse(request);
    // The browser's own look-ups (the site's icon at /favicon.ico, say) and its reports are not
    // what the page needs: a link of the page to its icon is followed by the page pass.
    if (!pageMadeRequest(request.resourceType)) return session_.refuse(request);
    // Judged as a requisite of the page, under every rule a link of it meets: a new address in
    // scope is recorded and queued, and answered once the crawl has fetched it.
    PagePassContext context = pagePassContext(shared_);
    context.crawlMemo = nullptr;
    LinkScratch scratch;
    std::string base;
    const LinkPage page{job->item, job->pageContext, base, job->followLinks, scratch};
    const LinkOutcome outcome =
        judgeLinkAfresh(LinkQuestion{request.url, TagLinkKind::Link, LinkRole::Requisite}, page, context);
    if (!outcome.record) return session_.refuse(request);
    if (outcome.record->Status == StatusNew) {
        waiting_.push_back(Waiting{request, outcome.record});
        return;
    }
    if (!answerFromCopy(request, *outcome.record)) session_.refuse(request);
}

bool RenderPass::answerFromCopy(const PausedRequest& request, const LinkRecord& record) {
    if (record.Status != StatusFetched) return false;
    const Project& project = *shared_.project;
    const std::string path = localFilePath(record.address(), record.localName(), project.BaseDirectory,
                                           shared_.projectFile, project.Mode);
    std::string body;
    if (!readStoredFile(path, body)) return false;
    std::vector<ResponseField> fields;
    if (std::string type = mediaTypeByName(record.localName()); !type.empty())
        fields.push_back({"Content-Type", std::move(type)});
    session_.fulfill(request, 200, fields, body);
    return true;
}

// The requests whose addresses were queued: each is answered once its fetch ended either way.
void RenderPass::answerWaiting() {
    for (std::size_t i = 0; i < waiting_.size();) {
        Waiting& waiting = waiting_[i];
        if (!jobOf(waiting.request.page)) {
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (waiting.record->Status == StatusNew) {
            ++i;
            continue;
        }
        if (!answerFromCopy(waiting.request, *waiting.record)) session_.refuse(waiting.request);
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void RenderPass::complete(const RenderOutcome& outcome) {
    const auto it = std::find_if(rendering_.begin(), rendering_.end(),
                                 [&](const auto& job) { return job->page == outcome.page; });
    if (it == rendering_.end()) return;
    std::unique_ptr<Job> job = std::move(*it);
    rendering_.erase(it);
    if (!outcome.ok) return noteNotRendered(job->item.Address, outcome.failure);
    // The fetched page may still be on its way to the disk through the writer thread: its bytes
    // landing after the rendered ones would put the unrendered page back. The rendered page waits.
    if (fetchedCopyPending(*job)) {
        settled_.push_back(Settled{std::move(job), outcome.html});
        return;
    }
    storeRendered(*job, outcome.html);
}

bool RenderPass::fetchedCopyPending(const Job& job) const {
    if (!shared_.writes) return false;
    const Project& project = *shared_.project;
    return shared_.writes->pendingAt(localFilePath(job.pageContext.Address, job.pageContext.LocalName,
                                                   project.BaseDirectory, shared_.projectFile, project.Mode));
}

void RenderPass::storeSettled() {
    for (std::size_t i = 0; i < settled_.size();) {
        if (fetchedCopyPending(*settled_[i].job)) {
            ++i;
            continue;
        }
        Settled settled = std::move(settled_[i]);
        settled_.erase(settled_.begin() + static_cast<std::ptrdiff_t>(i));
        storeRendered(*settled.job, settled.html);
    }
}

void RenderPass::storeRendered(Job& renderedJob, const std::string& html) {
    Job* job = &renderedJob;
    PagePassContext context = pagePassContext(shared_);
    context.emails = nullptr;  // counted by the pass over the fetched page
    const PassResult pass = runStoredPass(PassInput{html, {}}, BodyPass::Page, job->item, job->pageContext,
                                          std::move(context), job->followLinks, TitleCapacity);
    if (pass.writeError != 0) failWrite(shared_, job->pageContext.Address, pass.writeError);
    if (pass.outcome != PagePassOutcome::Stored) return;
    if (!pass.title.empty())
        job->record->setTitle(shared_.table->Texts, std::string_view(pass.title).substr(0, MaxRecordTitle));
    const StoredPass again{job->item, job->pageContext, job->followLinks, false};
    if (!pass.namesPending.empty() && shared_.pendingNames)
        shared_.pendingNames->note(again, pass.namesPending);
    if (!pass.unsettled.empty() && shared_.host) shared_.host->noteUnsettled(again, pass.unsettled);
}

void RenderPass::noteNotRendered(const std::string& address, const std::string& why) {
    logNote(shared_.log, formatText(TextRenderFailed, address.c_str(), why.c_str()));
}

void RenderPass::addWaits(WaitSet& waits, std::uint32_t now) const {
    session_.addWaits(waits, now);
    if (!queued_.empty() && session_.tabFree() && !unavailable_) waits.wakeNow();
    // A queued requisite arrives through another slot, whose step wakes the loop; the look again
    // is bounded all the same.
    if (!waiting_.empty()) waits.limitTimeout(100);
    // A rendered page waiting for the writer looks again soon: the writer wakes no one.
    if (!settled_.empty()) waits.limitTimeout(10);
}

void RenderPass::stop() {
    queued_.clear();
    settled_.clear();
    rendering_.clear();
    waiting_.clear();
    session_.shutDown();
    (void)session_.takeFinished();
}

}  // namespace arv
