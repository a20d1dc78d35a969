// Why a fetch failed, as far as the layer that saw the failure can tell: the name lookup, the
// connection, the transfer, the server's answer or the local file. The connection step and the
// HTTP fetch fill it in; the crawl turns it into the text a user reads in the connection's row,
// the crawl log and the summary. Plain values only.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace arv {

enum class FailureReason : std::int32_t {
    None = 0,
    NameNotFound,         // the host name has no address
    ConnectionRefused,    // nothing listens on the port
    HostUnreachable,      // no route to the host or its network
    TimedOut,             // the connection or the transfer stayed silent past the time-out
    ConnectionFailed,     // connecting failed for another reason
    ConnectionLost,       // the connection broke or closed before the answer was complete
    NoAnswer,             // the server closed without an answer, or its header was unreadable
    HttpStatus,           // the server answered with a status that is not accepted (the code kept)
    TooManyRedirections,  // redirections went on past the limit
    BadRedirection,       // a redirection without a usable target
    RedirectionLoop,      // a redirection back to an address asked for already in the same fetch
    CannotStore,          // the body could not be written to the disk
    BadAddress,           // the address cannot be put in a request
    Cancelled,            // the crawl was cancelled while the address was under way
    TooSlow,              // the body came slower than the transfer floor (net/network.h) allows
};

struct FetchFailure {
    FailureReason Reason = FailureReason::None;
    int Status = 0;    // the HTTP status of an HttpStatus failure
    std::string Text;  // the failure in words for the log, from the layer that saw it; may be empty
};

// The reason a failed connect() or a socket's pending error stands for.
inline FailureReason connectFailureOf(int error) {
    switch (error) {
        case ECONNREFUSED:
            return FailureReason::ConnectionRefused;
        case ENETUNREACH:
        case EHOSTUNREACH:
            return FailureReason::HostUnreachable;
        case ETIMEDOUT:
            return FailureReason::TimedOut;
        default:
            return FailureReason::ConnectionFailed;
    }
}

}  // namespace arv
