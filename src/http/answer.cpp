#include "http/answer.h"

#include "http/compressed_file.h"
#include "http/content_length.h"
#include "http/response.h"
#include "http/www_authenticate.h"
#include "support/strings.h"
#include "url/resolve.h"
#include "url/web_address.h"

namespace arv {
namespace {

constexpr int ETagBuffer = 512;
constexpr int TokenBuffer = 256;
constexpr int ContentTypeBuffer = 10;
constexpr int MediaTypeBuffer = 128;
constexpr int LocationBuffer = 2000;
constexpr int RetryAfterBuffer = 64;
constexpr int DispositionBuffer = 1024;
constexpr int DateBuffer = 64;
constexpr int ContentRangeBuffer = 128;
constexpr std::size_t RobotsTagMax = 1024;

// Every field of that name, in order, one a line (a field may be sent several times, and where
// one ends matters: "otherbot:" names the crawler for the rest of its own field only), at most
// maxBytes. Continuation lines are not joined: an X-Robots-Tag is short.
std::string allFieldValues(std::string_view header, std::string_view name, std::size_t maxBytes) {
    std::string joined;
    std::size_t position = header.find('\n');
    while (position != std::string_view::npos && position + 1 < header.size()) {
        const std::size_t start = position + 1;
        position = header.find('\n', start);
        std::string_view line = header.substr(
            start, position == std::string_view::npos ? header.size() - start : position - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !equalNoCase(line.substr(0, colon), name)) continue;
        const std::string value = trimBlanks(TrimMode::Both, line.substr(colon + 1));
        if (value.empty()) continue;
        if (!joined.empty()) joined += '\n';
        joined += value;
        if (joined.size() >= maxBytes) {
            joined.resize(maxBytes);
            break;
        }
    }
    return joined;
}

// Whether a comma-separated field value lists token (ASCII case ignored).
bool listsToken(std::string_view value, std::string_view token) {
    std::size_t from = 0;
    while (from <= value.size()) {
        std::size_t comma = value.find(',', from);
        if (comma == std::string_view::npos) comma = value.size();
        if (equalNoCase(trimBlanks(TrimMode::Both, value.substr(from, comma - from)), token)) return true;
        from = comma + 1;
    }
    return false;
}

// "HTTP/1.1" or a later 1.x: an answer that keeps its connection unless it says otherwise.
bool persistentVersion(std::string_view header) {
    if (header.size() < 8 || !header.starts_with("HTTP/1.")) return false;
    return header[7] >= '1' && header[7] <= '9';
}

// The framing, the coding and whether the connection may carry another request.
void readFraming(AnswerDecision& answer, std::string_view header, const AnswerContext& context) {
    const bool http11 = context.Http11;
    const int status = answer.Status;
    std::string value;
    const DeclaredLength declared = readContentLength(header);
    const bool badLength =
        declared.State == LengthState::Unreadable || declared.State == LengthState::Conflicting;
    bool transferCoded = false;
    bool chunked = false;
    bool otherCoding = false;
    if (findHeaderField(value, TokenBuffer, "Transfer-Encoding", header)) {
        transferCoded = true;
        const std::string trimmed = trimBlanks(TrimMode::Both, value);
        chunked = listsToken(trimmed, "chunked");
        otherCoding = !trimmed.empty() && !(equalNoCase(trimmed, "chunked"));
    }
    bool keepAlive = http11 && persistentVersion(header);
    if (findHeaderField(value, TokenBuffer, "Connection", header) && listsToken(value, "close"))
        keepAlive = false;

    answer.Length = 0;
    if (status == 304 || status == 204 || status / 100 == 1) {
        answer.Framing = BodyFraming::None;
    } else if (chunked && !otherCoding) {
        // Chunked framing overrides any length; a length beside it is ignored.
        answer.Framing = BodyFraming::Chunked;
    } else if (badLength && !transferCoded) {
        // Where the body ends cannot be known: the answer is refused and its connection closed,
        // so that no byte of it is stored and none is read as the next answer.
        answer.Framing = BodyFraming::ToClose;
        answer.LengthWords = declared.State == LengthState::Conflicting
                                 ? "the answer declares two different lengths"
                                 : "the answer's Content-Length cannot be read";
        keepAlive = false;
    } else if (!otherCoding && declared.State == LengthState::Valid) {
        answer.Framing = BodyFraming::Length;
        answer.Length = static_cast<std::uint64_t>(declared.Length);
    } else {
        // No framing that can be trusted: the body runs to the close and the connection goes.
        answer.Framing = BodyFraming::ToClose;
        keepAlive = false;
    }
    if (badLength) keepAlive = false;
    answer.KeepAlive = keepAlive;

    answer.Coding = ContentCoding::Identity;
    // Only what was asked for is undone: without Accept-Encoding a label such as gzip on a .gz
    // file describes the file, and the file is kept as it is.
    if (http11 && findHeaderField(value, TokenBuffer, "Content-Encoding", header)) {
        const ContentCoding coding = contentCodingFor(value);
        if (coding != ContentCoding::Unknown) answer.Coding = coding;
        // Gzip on a file that is compressed in itself names what the file is: kept as sent.
        std::string type;
        findHeaderField(type, MediaTypeBuffer, "Content-Type", header);
        if (answer.Coding == ContentCoding::Gzip && isCompressedFile(context.WorkingAddress, type))
            answer.Coding = ContentCoding::Identity;
    }
}

// A 2xx or 304 answer: what the body will be.
void readAccepted(AnswerDecision& answer, std::string_view header) {
    std::string value;
    if (findHeaderField(value, ContentTypeBuffer, "Content-Type", header))
        answer.IsHtml = equalNoCase(value, "text/html");
    // Kept only when it can be sent back as it came (no byte that would end a header line).
    if (findHeaderField(value, ETagBuffer, "ETag", header) &&
        static_cast<int>(value.size()) < ETagBuffer - 1) {
        std::string tag = trimBlanks(TrimMode::Both, value);
        if (safeForRequestLine(tag)) answer.ETag = std::move(tag);
    }
    // The whole media type, for the readers that need more than "is it HTML".
    findHeaderField(answer.ContentType, MediaTypeBuffer, "Content-Type", header);
    findHeaderField(answer.ContentDisposition, DispositionBuffer, "Content-Disposition", header);
    answer.RobotsTag = allFieldValues(header, "X-Robots-Tag", RobotsTagMax);
    if (findHeaderField(value, DateBuffer, "Last-Modified", header)) {
        std::string date = trimBlanks(TrimMode::Both, value);
        if (safeForRequestLine(date)) answer.LastModified = std::move(date);
    }
    if (answer.Coding == ContentCoding::Identity && answer.Framing == BodyFraming::Length)
        answer.CompleteLength = static_cast<std::int64_t>(answer.Length);
}

// A decimal count of at most 18 digits (no sign, no blank), or -1.
std::int64_t readCount(std::string_view digits) {
    if (digits.empty() || digits.size() > 18) return -1;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "bytes FIRST-LAST/COMPLETE" continuing a partial file of `from` bytes: it must start exactly
// there, run to the file's end and name that end, and the body must carry just those bytes, or
// the file would not come out as the server holds it. The complete length, or -1 when it does not.
std::int64_t continuedLength(std::string_view header, const AnswerDecision& answer, std::int64_t from) {
    std::string value;
    if (!findHeaderField(value, ContentRangeBuffer, "Content-Range", header)) return -1;
    const std::string range = trimBlanks(TrimMode::Both, value);
    std::string_view rest(range);
    if (!startsWithNoCase(rest, "bytes ")) return -1;
    rest.remove_prefix(6);
    const std::size_t dash = rest.find('-');
    const std::size_t slash = rest.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return -1;
    const std::int64_t first = readCount(rest.substr(0, dash));
    const std::int64_t last = readCount(rest.substr(dash + 1, slash - dash - 1));
    const std::int64_t complete = readCount(rest.substr(slash + 1));
    if (first != from || last < first || complete < 0 || last + 1 != complete) return -1;
    if (answer.Framing == BodyFraming::Length &&
        answer.Length != static_cast<std::uint64_t>(complete - first))
        return -1;
    return complete;
}

// The answer to a request for the rest of a partial file: a 206 that continues it exactly is
// appended; one for other bytes, or in a coding (whose bytes are not the file's), and a 416 start
// the file again; a 200 is the whole file, the server having ignored the range or found that the
// file changed.
bool decideOnContinuation(AnswerDecision& answer, std::string_view header, std::int64_t from) {
    if (answer.Status == 416) {
        answer.Action = AnswerAction::Restart;
        return true;
    }
    if (answer.Status != 206) return false;
    readAccepted(answer, header);
    const std::int64_t complete =
        answer.Coding == ContentCoding::Identity ? continuedLength(header, answer, from) : -1;
    if (complete < 0) {
        answer.Action = AnswerAction::Restart;
        return true;
    }
    answer.Action = AnswerAction::Accept;
    answer.Resumed = true;
    answer.CompleteLength = complete;
    return true;
}

void refuse(AnswerDecision& answer, FailureReason reason) {
    answer.Action = AnswerAction::Refuse;
    answer.Failure = reason;
}

// A 401 or 407: the credentials go once, and only where they belong (a 401 from another site
// must not draw them out), answering the strongest challenge offered. A stale Digest nonce is
// no refusal of the credentials: answered again with the new nonce, a few times at most.
struct ChallengeFacts {
    bool MayGo = false;
    bool Sent = false;
    AuthScheme SentScheme = AuthScheme::None;
    int StaleAnswers = 0;
};

void decideOnChallenge(AnswerDecision& answer, std::string_view header, std::string_view fieldName,
                       const ChallengeFacts& facts, AnswerAction action) {
    if (!facts.MayGo) {
        refuse(answer, FailureReason::HttpStatus);
        return;
    }
    AuthChoice choice = chooseChallenge(headerChallenges(header, fieldName));
    const bool digest = choice.Scheme == AuthScheme::DigestMd5 || choice.Scheme == AuthScheme::DigestSha256;
    const bool staleRetry = facts.Sent && digest && choice.Digest.Stale &&
                            facts.SentScheme == choice.Scheme && facts.StaleAnswers < MaxStaleAnswers;
    if (choice.Scheme == AuthScheme::None || (facts.Sent && !staleRetry)) {
        refuse(answer, FailureReason::HttpStatus);
        return;
    }
    if (!staleRetry) choice.Digest.Stale = false;  // a first answer spends no stale retry
    answer.Auth = std::move(choice);
    answer.Action = action;
}

void decideOnRedirection(AnswerDecision& answer, std::string_view header, const AnswerContext& context) {
    std::string location;
    if (!findHeaderField(location, LocationBuffer, "Location", header)) {
        refuse(answer, FailureReason::BadRedirection);
        return;
    }
    if (context.Redirects >= context.RedirectLimit) {
        refuse(answer, FailureReason::TooManyRedirections);
        return;
    }
    prefixWwwAddress(location);
    resolveUrl(location, context.WorkingAddress, answer.Target);
    // Only web addresses can be fetched, and only clean ones can be put in a request line.
    if (!isWebAddress(answer.Target) || !safeForRequestLine(answer.Target)) {
        answer.Target.clear();
        refuse(answer, FailureReason::BadRedirection);
        return;
    }
    // A target asked for already in this fetch would only lead round again, to the limit. The
    // same method counts: a POST redirected to its own address as a GET is no loop.
    const RequestMethod method = methodAfterRedirection(answer.Status, context.Method);
    if (method == context.Method) {
        bool seen = answer.Target == context.WorkingAddress;
        for (const std::string& earlier : context.Earlier) seen = seen || answer.Target == earlier;
        if (seen) {
            answer.Target.clear();
            refuse(answer, FailureReason::RedirectionLoop);
            return;
        }
    }
    answer.Action = AnswerAction::Redirect;
    answer.TargetMethod = method;
    answer.KeepsBody = method == RequestMethod::Post;
}

}  // namespace

bool followedRedirection(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RequestMethod methodAfterRedirection(int status, RequestMethod method) {
    if (method == RequestMethod::Head) return method;
    if (status == 303) return RequestMethod::Get;
    if ((status == 301 || status == 302) && method == RequestMethod::Post) return RequestMethod::Get;
    return method;
}

bool safeForRequestLine(std::string_view text) {
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

AnswerDecision decideAnswer(std::string_view header, const AnswerContext& context) {
    AnswerDecision answer;
    answer.Status = parseStatusCode(header);
    const int status = answer.Status;
    if (status / 100 == 1 && status != 101 && context.HasConnection && context.Interim < MaxInterimAnswers) {
        answer.Action = AnswerAction::Interim;
        return answer;
    }
    if (status == 429 || status == 503)
        findHeaderField(answer.RetryAfter, RetryAfterBuffer, "Retry-After", header);
    readFraming(answer, header, context);
    if (!answer.LengthWords.empty()) {
        refuse(answer, FailureReason::NoAnswer);
        return answer;
    }
    if (context.ResumeFrom > 0 && decideOnContinuation(answer, header, context.ResumeFrom)) return answer;
    if (status / 100 == 2 || status == 304) {
        readAccepted(answer, header);
        answer.Action = status == 304 ? AnswerAction::NotModified : AnswerAction::Accept;
        return answer;
    }
    if (status == 401 && context.HasCredentials) {
        decideOnChallenge(
            answer, header, "WWW-Authenticate",
            {context.CredentialsMayGo, context.CredentialsSent, context.SentScheme, context.StaleAnswers},
            AnswerAction::Authenticate);
    } else if (status == 407 && context.HasProxyCredentials) {
        decideOnChallenge(
            answer, header, "Proxy-Authenticate",
            {true, context.ProxyCredentialsSent, context.ProxySentScheme, context.ProxyStaleAnswers},
            AnswerAction::ProxyAuthenticate);
    } else if (followedRedirection(status)) {
        decideOnRedirection(answer, header, context);
    } else {
        refuse(answer, status <= 0 ? FailureReason::NoAnswer : FailureReason::HttpStatus);
    }
    return answer;
}

}  // namespace arv
