// What the crawl engine asks of one fetch: the address, where the body goes, credentials, proxy,
// the protocol version, the conditions of an update (modified-since date, entity tag) and the pool
// of kept connections. The engine fills it and keeps it for the fetch's life; the fetch writes back
// the address finally fetched, whether the answer was an HTML page, whether the body stayed in
// memory, the answer's entity tag and, for a failure, why (FetchFailure: reason, status, words).
// A partial file is continued through ResumeFrom and IfRange (http/answer.h decides the 206).
// Set up by prepareFetchRequest (http/request.h); used by request composition and the fetch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/failure_reason.h"
#include "support/date_stamp.h"

namespace arv {

class CookieJar;
class DigestSessions;
struct FetchArchive;

class ConnectionPool;

inline constexpr int WorkingAddressCapacity = 2000;  // at most 1999 bytes

struct FetchRequest {
    std::string Address;             // in: the address of the link to fetch
    std::string WorkingAddress;      // in and out: finally the address fetched after redirections
    bool IsHtml = false;             // out: the accepted answer's Content-Type is text/html
    std::string ContentType;         // out: the accepted answer's Content-Type as sent, or empty
    std::string ContentDisposition;  // out: the accepted answer's Content-Disposition, or empty
    std::string RobotsTag;           // out: the accepted answer's X-Robots-Tag fields, one a line
    std::string LocalFile;           // in: the file that receives the body (unless it stays in memory)
    // in: where a body of at most MemoryBodyLimit bytes may stay instead of going to LocalFile,
    // which is then not touched at all. Null: every body goes to the file.
    std::string* MemoryBody = nullptr;
    std::size_t MemoryBodyLimit = 0;
    bool BodyInMemory = false;  // out: the fetch ended done with the body in MemoryBody
    int WriteError = 0;         // out: errno of a write to LocalFile that failed (0: none failed)
    // in: the crawl's cookie jar: each request carries its cookies for the address asked, and
    // every answer's Set-Cookie fields go into it (redirections included). Null: no cookies.
    CookieJar* Cookies = nullptr;
    // in: the Digest answers the crawl keeps between fetches (http/digest_sessions.h): a fetch of
    // an origin answered before sends its credentials with the first request. Null: none kept.
    DigestSessions* DigestSpaces = nullptr;
    // out: the names of the cookies an answer of the fetch removed from the jar (a Set-Cookie
    // with an expiry in the past or Max-Age=0), so the crawl sees a session end.
    std::vector<std::string> CookiesCleared;
    std::string UserName;  // in: credentials for the address's own site
    std::string Password;
    bool UseProxy = false;
    std::string ProxyHost;
    std::int32_t ProxyPort = 0;
    std::string ProxyUserName;  // in: credentials for the proxy (a 407 is answered with them)
    std::string ProxyPassword;
    // in: the entry's own header lines ("Name: value"), sent on every request of the fetch.
    std::vector<std::string> Headers;
    std::optional<DateStamp> ModifiedSince;  // makes the request conditional
    FetchFailure Failure;                    // out: why a failed fetch failed, and in words for the log
    // in: HTTP/1.1 (kept connections, compressed bodies, If-None-Match); false sends the old
    // HTTP/1.0 request byte for byte and uses one connection per fetch.
    bool Http11 = false;
    std::string IfNoneMatch;  // in: the entity tag recorded for the stored copy (HTTP/1.1 only)
    std::string ETag;         // out: the accepted answer's entity tag, empty when it gave none
    // in: where connections wait between fetches (HTTP/1.1 only); null: each fetch connects anew.
    ConnectionPool* Pool = nullptr;
    std::string UserAgent;  // in: the User-Agent text; empty sends the browser-like UserAgent
    int RedirectLimit = 0;  // in: the most redirections followed; 0 the fetch's own MaxRedirects
    // in: the most body blocks one step takes from the socket; 0 the fetch's own MaxBlocksPerStep.
    // A bandwidth cap shared by several fetches keeps each one's turn small.
    int BlocksPerStep = 0;
    // out: the status of the last answer taken (0: none), and its Retry-After field when it was a
    // 429 or 503 that had one, so the caller can wait and ask again.
    int Status = 0;
    std::string RetryAfter;
    // in: a record the fetch fills for a web archive (http/fetch_archive.h): every answer with its
    // request, and the accepted body as it came. Null: nothing is kept for an archive.
    FetchArchive* Archive = nullptr;
    // in: a body sent with POST, of the type BodyType names (a login form's submission); empty
    // BodyType: the request is a GET. A redirection that turns the request into a GET drops it.
    std::string Body;
    std::string BodyType;

    // in and out: a partial file to continue (HTTP/1.1 only). LocalFile then holds its first
    // ResumeFrom bytes and IfRange the validator its first answer gave (a strong entity tag or a
    // Last-Modified date); the request asks for the rest with Range and If-Range, and the body
    // never stays in memory. The fetch sets ResumeFrom to 0 when the server's answer does not
    // continue that file (its answer then starts the file afresh). 0: a whole body is asked for.
    std::int64_t ResumeFrom = 0;
    std::string IfRange;
    // out: the accepted answer continued the partial file (a 206 appended at ResumeFrom)...
    bool Resumed = false;
    // ... its content coding was undone (its bytes are not the server's, so none can be resumed) ...
    bool Coded = false;
    // ... the whole file's length when the answer tells it (-1: unknown), its Last-Modified as
    // sent, and the bytes LocalFile holds once the body stopped (0 when it stayed in memory).
    std::int64_t CompleteLength = -1;
    std::string LastModified;
    std::int64_t FileBytes = 0;
};

}  // namespace arv
