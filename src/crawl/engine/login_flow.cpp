/*
 * Logs in through a web form in two fetches, one for the login page and one for the submission,
 * and runs that login for the entries that ask for it. LoginFlow is a state machine: begin()
 * starts the first fetch, and step() advances the current one and, when it ends, lets the phase
 * choose what its answer means. Both fetches share one request, body buffer and temporary file, so
 * an answer has to be read before the next startFetch(). Done and Failed are final until begin()
 * is called again.
 */
#include "crawl/engine/login_flow.h"

#include <algorithm>
#include <ctime>

#include "crawl/engine/crawl_run_state.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "http/cookie_jar.h"
#include "net/host_lookup.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/regular_file.h"

namespace arv {

namespace {

// Tells a page that still asks for a password from one shown to a visitor already logged in.
bool holdsPasswordForm(const std::vector<HtmlForm>& forms) {
    return std::any_of(forms.begin(), forms.end(), [](const HtmlForm& form) { return form.HasPassword; });
}

}  // namespace

void LoginFlow::begin(std::string loginAddress, std::vector<FormPair> fields, const FetchSettings& settings,
                      std::vector<std::string> headers, CookieJar* jar, std::string tempPath) {
    headers_ = std::move(headers);
    loginAddress_ = std::move(loginAddress);
    fields_ = std::move(fields);
    settings_ = settings;
    settings_.Pool = nullptr;
    jar_ = jar;
    tempPath_ = std::move(tempPath);
    failure_.clear();
    sessionCookies_.clear();
    before_.clear();
    // Taken before the first fetch, so that cookies set by the login page count as the login's
    // too, not just those set by the submission's answer.
    if (jar_)
        for (const Cookie& cookie : jar_->cookies()) before_.emplace_back(cookie.name, cookie.value);
    // Asked now, since cookies the login page sets would later look like a session that was
    // already there.
    hadSession_ = jar_ && !jar_->cookieField(loginAddress_, std::time(nullptr)).empty();
    phase_ = Phase::Page;
    startFetch(loginAddress_, nullptr);
}

void LoginFlow::startFetch(const std::string& address, const FormSubmission* submission) {
    prepareFetchRequest(request_, address, settings_);
    request_.Cookies = jar_;
    request_.Headers = headers_;
    request_.LocalFile = tempPath_;
    body_.clear();
    request_.MemoryBody = &body_;
    request_.MemoryBodyLimit = LoginPageMax;
    // A GET submission carries its fields in the address, so only a POST gets a body.
    if (submission && submission->Post) {
        request_.Body = submission->Body;
        request_.BodyType = submission->ContentType;
    }
    fetch_ = std::make_unique<HttpFetch>();
    beginFetch(*fetch_, request_, nullptr);
}

LoginStep LoginFlow::fail(std::string why) {
    // The words come from the network and the server: one that repeats a value given to the form
    // (a GET submission's address holds them all) is not shown.
    const bool repeats = std::any_of(fields_.begin(), fields_.end(), [&](const FormPair& field) {
        // An empty value is skipped because find() matches it in any text: one blank field would
        // otherwise hide every reason.
        return !field.second.empty() && why.find(field.second) != std::string::npos;
    });
    failure_ = repeats ? std::string("the submission failed") : std::move(why);
    phase_ = Phase::Failed;
    if (fetch_) cancelFetch(*fetch_);
    return LoginStep::Failed;
}

// The answer's body: in memory, or the head of the file a large one went to.
std::string LoginFlow::bodyRead() const {
    // A file that cannot be read counts as an empty body.
    if (request_.BodyInMemory) return body_;
    return readRegularFile(request_.LocalFile, LoginPageMax, false).value_or(std::string());
}

LoginStep LoginFlow::step() {
    if (phase_ == Phase::Done) return LoginStep::Done;
    if (phase_ == Phase::Failed) return LoginStep::Failed;
    if (phase_ == Phase::Idle || !fetch_) return fail("nothing to log in to");
    const int result = stepFetch(*fetch_);
    if (result == FetchPending) return LoginStep::Pending;
    if (result != FetchDone) {
        const FetchFailure& failure = request_.Failure;
        // The fetch's own words come first, then the status, then a general phrase: a 403 without
        // text gives "the server answered 403".
        return fail(!failure.Text.empty()  ? failure.Text
                    : request_.Status != 0 ? "the server answered " + std::to_string(request_.Status)
                                           : std::string("no answer"));
    }
    return phase_ == Phase::Page ? pageFetched() : submissionAnswered();
}

LoginStep LoginFlow::pageFetched() {
    const std::string page = bodyRead();
    const std::vector<HtmlForm> forms = findForms(page, request_.WorkingAddress);
    const std::optional<std::size_t> chosen = pickLoginForm(forms, fields_);
    if (!chosen) {
        // A session the jar kept from an earlier crawl may still hold: the site then sends the
        // login page's visitor elsewhere, to a page that asks for no login.
        if (hadSession_ && request_.WorkingAddress != loginAddress_ && !holdsPasswordForm(forms)) {
            // Nothing is submitted and noteSessionCookies() is not called, so a session carried
            // over adds no cookie names.
            phase_ = Phase::Done;
            fetch_.reset();
            return LoginStep::Done;
        }
        return fail("the page holds no login form");
    }
    const FormSubmission submission = fillForm(forms[*chosen], fields_);
    // The phase changes before the fetch starts, so that the next answer goes to
    // submissionAnswered() and is not searched for a form to fill again.
    phase_ = Phase::Submission;
    startFetch(submission.Address, &submission);
    return LoginStep::Pending;
}

LoginStep LoginFlow::submissionAnswered() {
    // The form once more in the answer: the server did not take what was given.
    if (request_.IsHtml && holdsLoginForm(findForms(bodyRead(), request_.WorkingAddress), fields_))
        return fail("the answer was the login form again");
    noteSessionCookies();
    phase_ = Phase::Done;
    fetch_.reset();
    return LoginStep::Done;
}

// Compares name and value together: with sid=a at the start, sid=b now is noted, while an
// unchanged sid=a is not. A name held by several cookies is listed once.
void LoginFlow::noteSessionCookies() {
    if (!jar_) return;
    for (const Cookie& cookie : jar_->cookies()) {
        const bool unchanged =
            std::find(before_.begin(), before_.end(),
                      std::pair<std::string, std::string>(cookie.name, cookie.value)) != before_.end();
        if (!unchanged &&
            std::find(sessionCookies_.begin(), sessionCookies_.end(), cookie.name) == sessionCookies_.end())
            sessionCookies_.push_back(cookie.name);
    }
}

void LoginFlow::addWaits(WaitSet& waits) const {
    // Outside a running fetch there is nothing to wait for, so the poll is told to return at once
    // and the next step() reports the result.
    if (fetch_ && (phase_ == Phase::Page || phase_ == Phase::Submission))
        addFetchWaits(*fetch_, waits);
    else
        waits.wakeNow();
}

void LoginFlow::cancel() {
    if (fetch_) cancelFetch(*fetch_);
    fetch_.reset();
    // A later step() then returns Failed without touching the released fetch.
    phase_ = Phase::Failed;
}

// Each entry's login, before anything is queued for fetching; a login page shared by entries is
// logged in to once. Driven like the crawl's passes: one poll() on what the fetch waits for, the
// front end pumped meanwhile. False when a login failed (the copy stops) or the user cancelled.
bool CrawlRun::logIn() {
    std::vector<std::string> loggedIn;
    for (const auto& entry : project_.Entries) {
        if (entry->Enabled == 0 || entry->LoginUrl.empty()) continue;
        // The address alone decides: entries sharing a login page rely on the first one's fields
        // and headers.
        if (std::find(loggedIn.begin(), loggedIn.end(), entry->LoginUrl) != loggedIn.end()) continue;
        loggedIn.push_back(entry->LoginUrl);
        // Filled by position, so the order must follow the members of FetchSettings. Http10 and
        // NoEnvironmentProxy are passed inverted.
        const FetchSettings settings{preferences_.UseProxy != 0,
                                     preferences_.ProxyAddress,
                                     preferences_.ProxyPort,
                                     preferences_.Extra.Http10 == 0,
                                     nullptr,
                                     userAgent_,
                                     preferences_.Extra.ProxyUser,
                                     preferences_.ProxyPassword,
                                     preferences_.NoEnvironmentProxy == 0};
        LoginFlow flow;
        // Logins run one after another, so a single temporary file name serves them all.
        flow.begin(entry->LoginUrl, entry->LoginFields, settings, entry->Headers, &cookies_,
                   joinPath(tempDirectory_, "login.tmp"));
        LoginStep step = flow.step();
        while (step == LoginStep::Pending && !isAborted()) {
            waitSet_.clear();
            flow.addWaits(waitSet_);
            addResolverWaits(waitSet_);
            wait_.descriptors = waitSet_.Descriptors;
            // A negative timeout sets no limit of its own and becomes IdleWaitMs; a longer one is
            // cut to it, so the loop comes round to look for an abort.
            wait_.timeoutMs = waitSet_.TimeoutMs < 0 ? IdleWaitMs : std::min(waitSet_.TimeoutMs, IdleWaitMs);
            pump();
            refreshDisplay();
            step = flow.step();
        }
        // Still pending here means the user aborted. A login that finished in the same turn is
        // handled by its result instead.
        if (step == LoginStep::Pending) {
            flow.cancel();
            return false;
        }
        if (step == LoginStep::Failed) {
            logNote(log_.get(),
                    formatText(TextLogLoginFailedWhy, entry->LoginUrl.c_str(), flow.failure().c_str()));
            noteStop(shared_, CrawlStop::LoginFailed, entry->LoginUrl);
            return false;
        }
        logNote(log_.get(), formatText(TextLogLoggedIn, entry->LoginUrl.c_str()));
        // Merged without duplicates, as logins of several entries may set cookies of the same
        // name.
        for (const std::string& name : flow.sessionCookies())
            if (std::find(shared_.loginCookies.begin(), shared_.loginCookies.end(), name) ==
                shared_.loginCookies.end())
                shared_.loginCookies.push_back(name);
    }
    return true;
}

}  // namespace arv
