// The form login an entry asks for before its crawl: the login page is fetched, its login form
// found (html/login_form.h), filled with the entry's fields and submitted with the form's method,
// action and encoding; the fetch follows the redirections as the answer module decides (303 to a
// GET and so on) and every answer's cookies go into the crawl's jar. The login did not succeed when
// the page cannot be had, holds no login form, an answer is a 4xx or 5xx, or the submission's
// answer is the login form again; but a login page asked for with the session an earlier crawl
// kept that sends the visitor to a page without a login form means that session still holds. The cookies the
// login set or changed are its session: an answer of the crawl that clears one ends it. Never waits: the
// crawl's set-up steps it between polls, as the loop steps a slot. Its words for a failure name the page and
// never a value given to the form.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "html/login_form.h"
#include "http/fetch.h"
#include "http/request.h"
#include "net/wait_set.h"

namespace arv {

class CookieJar;

// The most of the login page and of the submission's answer that is read.
inline constexpr std::size_t LoginPageMax = 2 * 1024 * 1024;

enum class LoginStep { Pending, Done, Failed };

class LoginFlow {
public:
    // Begins with the fetch of loginAddress. settings are the crawl's (proxy, protocol, User-Agent;
    // no pool: a POST is never sent again on a kept connection that closed); headers are the
    // entry's own lines, sent with each request; tempPath receives a body too large for memory.
    void begin(std::string loginAddress, std::vector<FormPair> fields, const FetchSettings& settings,
               std::vector<std::string> headers, CookieJar* jar, std::string tempPath);
    // Does what can be done without waiting.
    [[nodiscard]] LoginStep step();
    void addWaits(WaitSet& waits) const;
    void cancel();

    // Why it failed, in words (never a value of a field).
    const std::string& failure() const { return failure_; }
    // The names of the cookies the login set or changed.
    const std::vector<std::string>& sessionCookies() const { return sessionCookies_; }

private:
    enum class Phase { Idle, Page, Submission, Done, Failed };

    void startFetch(const std::string& address, const FormSubmission* submission);
    LoginStep fail(std::string why);
    std::string bodyRead() const;
    LoginStep pageFetched();
    LoginStep submissionAnswered();
    void noteSessionCookies();

    Phase phase_ = Phase::Idle;
    std::string loginAddress_;
    std::vector<FormPair> fields_;
    FetchSettings settings_;
    std::vector<std::string> headers_;
    CookieJar* jar_ = nullptr;
    std::string tempPath_;
    bool hadSession_ = false;  // the login page was asked for with cookies the jar kept
    std::vector<std::pair<std::string, std::string>> before_;  // the jar's cookies (name, value) at the start
    FetchRequest request_;
    std::string body_;
    std::unique_ptr<HttpFetch> fetch_;
    std::string failure_;
    std::vector<std::string> sessionCookies_;
};

}  // namespace arv
