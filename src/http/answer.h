// What a fetch does with one response header: let an interim answer by, accept the answer (its
// framing, coding, type and entity tag), follow a redirection, send the request again with
// credentials, or refuse it with a reason. The status is read once, here; every rule that looks
// at a status code or an authentication challenge lives in decideAnswer, so a new code or scheme
// is one more case there. Pure: it reads the header and what the fetch tells it, and changes
// nothing.
// Not here: taking the header from the connection (http/fetch_exchange.cpp), acting on the
// decision (http/fetch.cpp), reading the header's fields (http/response.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "http/body_reader.h"
#include "http/content_decoder.h"
#include "http/digest_auth.h"
#include "net/failure_reason.h"

namespace arv {

// An interim answer (100 Continue, 103 Early Hints) comes before the real one on the same
// connection; a few are let by, then the exchange fails.
inline constexpr int MaxInterimAnswers = 8;

enum class AnswerAction {
    Interim,            // a 1xx before the real answer: take the next header on the same connection
    Accept,             // a 2xx: its body is stored
    NotModified,        // a 304: the stored copy stands
    Redirect,           // go on to Target
    Authenticate,       // send the request again with the credentials, answering Auth
    ProxyAuthenticate,  // a 407: send it again with the proxy's credentials, answering Auth
    Refuse,             // the fetch fails for Failure (with Status for HttpStatus)
    // The partial file being continued cannot be: a 206 for other bytes or in a coding, or a 416.
    // The request goes again without Range, and the file starts afresh.
    Restart,
};

// The method of a request, as far as a redirection changes it.
enum class RequestMethod { Get, Head, Post };

// The method a redirection's next request uses: 303 asks for the target with GET (a HEAD stays
// HEAD); 301 and 302 turn a POST into a GET as browsers do; 307 and 308 keep the method and its
// body.
[[nodiscard]] RequestMethod methodAfterRedirection(int status, RequestMethod method);

// Whether the status is a redirection the fetch follows.
[[nodiscard]] bool followedRedirection(int status);

// What the fetch knows that the decision needs.
struct AnswerContext {
    std::string_view WorkingAddress;           // the address this answer is for
    bool Http11 = false;                       // the request was HTTP/1.1 (keep-alive, codings asked for)
    bool HasConnection = false;                // the connection is still open
    int Interim = 0;                           // interim answers let by so far
    bool HasCredentials = false;               // the request carries a user name or a password
    bool CredentialsMayGo = false;             // this fetch's credentials may be sent to the working address
    bool CredentialsSent = false;              // they were sent already
    AuthScheme SentScheme = AuthScheme::None;  // the scheme they were last sent with
    int StaleAnswers = 0;                      // stale Digest challenges answered so far
    // The same for the proxy (a 407): its credentials exist, were sent, and how.
    bool HasProxyCredentials = false;
    bool ProxyCredentialsSent = false;
    AuthScheme ProxySentScheme = AuthScheme::None;
    int ProxyStaleAnswers = 0;
    int Redirects = 0;      // redirections followed so far
    int RedirectLimit = 0;  // the most followed
    RequestMethod Method = RequestMethod::Get;
    // The addresses asked for before this one in the same fetch: a redirection back to one of
    // them (or to the working address) is a loop.
    std::span<const std::string> Earlier;
    // The request asked for the rest of a partial file of this many bytes (Range: bytes=N-).
    std::int64_t ResumeFrom = 0;
};

struct AnswerDecision {
    AnswerAction Action = AnswerAction::Refuse;
    int Status = 0;  // the status code, 0 when the header had none
    FailureReason Failure = FailureReason::None;
    std::string RetryAfter;  // a 429's or 503's Retry-After field, as sent

    // The framing of every answer but an interim one: an answer that is not stored still tells
    // whether its connection can go on.
    BodyFraming Framing = BodyFraming::None;
    std::uint64_t Length = 0;                        // for BodyFraming::Length
    bool KeepAlive = false;                          // the connection may carry another request
    ContentCoding Coding = ContentCoding::Identity;  // the coding to undo (Identity: none)
    // Refused for its Content-Length, in words (empty: the length is not in question).
    std::string_view LengthWords;

    // An accepted (or 304) answer.
    bool IsHtml = false;       // its Content-Type is text/html
    std::string ContentType;   // its Content-Type as sent, or empty
    std::string ETag;          // its entity tag when it can be sent back, or empty
    std::string LastModified;  // its Last-Modified field as sent, or empty
    // A 206 that continues the partial file at ResumeFrom; CompleteLength is then the whole file's
    // length from its Content-Range, else the body's own length when it declares one in the
    // identity coding (-1: unknown).
    bool Resumed = false;
    std::int64_t CompleteLength = -1;

    std::string Target;  // Redirect: the resolved address to fetch next
    AuthChoice Auth;     // Authenticate, ProxyAuthenticate: the challenge answered and how
    RequestMethod TargetMethod = RequestMethod::Get;  // Redirect: the method of the next request
    bool KeepsBody = false;  // Redirect: the next request sends the request's body again

    // Fields of an accepted answer that name or govern the stored file, as sent (empty when absent).
    std::string ContentDisposition;
    std::string RobotsTag;  // every X-Robots-Tag field, one a line
};

// Decides on the header (its whole text, blank line included).
[[nodiscard]] AnswerDecision decideAnswer(std::string_view header, const AnswerContext& context);

// A stale Digest challenge is answered with its new nonce this many times in one fetch, each
// without counting as a failed try.
inline constexpr int MaxStaleAnswers = 2;

// Bytes that would end the request line or a header line early: an address carrying them could
// make the request say what the address's author wants.
[[nodiscard]] bool safeForRequestLine(std::string_view text);

}  // namespace arv
