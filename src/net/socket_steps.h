// The socket steps a fetch is built of: a non-blocking TCP connection attempt (lookup, then a race
// of connects over the name's addresses, net/connect_race.h, and through an HTTP proxy the CONNECT tunnel
// that leaves the socket carrying the origin's bytes) and three transfer steps over an established Connection
// (send a buffer, receive into a buffer, take a response header without touching the body behind it). Each
// call does what can be done at once and answers an outcome or StepPending; the caller calls again at its
// next poll. Nothing here blocks or waits. Time-outs follow net/network.h. Not here: what the bytes mean
// (http/). Called by the HTTP fetch.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/connect_race.h"
#include "net/connection.h"
#include "net/failure_reason.h"
#include "net/fetch_progress.h"
#include "net/host_lookup.h"
#include "net/wait_set.h"

namespace arv {

enum StepResult : int {
    StepFailed = 0,   // error, time-out or abort
    StepDone = 1,     // connected; all sent; buffer full; header complete
    StepClosed = 2,   // the peer closed the connection (receiving only)
    StepPending = 3,  // nothing decided yet: call again at the next poll
};

inline constexpr int SendPiece = 512;
inline constexpr int ReceivePiece = 4096;
inline constexpr int SocketBufferSize = 8192;

enum ConnectState : std::int32_t {
    ConnectResolving = 2,       // the host lookup is under way
    ConnectConnect = 3,         // resolved: start the race over the addresses
    ConnectWaiting = 30,        // the race runs: wait for a socket to turn writable
    ConnectTunnelSending = 31,  // connected to the proxy: sending the CONNECT request
    ConnectTunnelHeader = 32,   // taking the proxy's answer to it
    ConnectConnected = 1,       // established (through the tunnel when one was asked for)
    ConnectFailed = -1,         // lookup failed, refused, timed out, aborted, or no tunnel
};

// Given bytes and their count: the header's length including its blank line, or 0.
using HeaderEndFinder = int (*)(const char* text, int length);
// Given a whole response header: its status code, 0 when it has none.
using StatusReader = int (*)(std::string_view header);

// The longest proxy answer to CONNECT taken.
inline constexpr int TunnelHeaderMax = 4096;

// A tunnel through an HTTP proxy, asked for after the TCP connect: the caller composes the
// request and says how to read the answer (what the bytes mean is http/'s). Not one byte beyond
// the proxy's answer is taken, so what follows on the socket is the origin's.
struct TunnelStep {
    std::string Request;  // the CONNECT request; empty: no tunnel
    HeaderEndFinder FindEnd = nullptr;
    StatusReader ReadStatus = nullptr;
    std::unique_ptr<Connection> Proxy;  // the plain connection to the proxy while it is set up
    std::string Header;                 // the proxy's answer so far; a refusal's stays for the caller
    int Fill = 0;
    int Status = 0;  // the status of the proxy's answer, once it came (a 407 asks for credentials)
    int Sent = 0;
    std::uint32_t IdleStamp = 0;  // last transfer with the proxy
};

struct ConnectAttempt {
    ConnectAttempt() = default;
    ~ConnectAttempt();  // closes a socket still held
    ConnectAttempt(const ConnectAttempt&) = delete;
    ConnectAttempt& operator=(const ConnectAttempt&) = delete;

    int Socket = -1;  // the connection made: the race's winner
    std::int32_t State = ConnectFailed;
    std::string Host;
    int Port = 0;
    NetAddress Address;                 // AddressNone until the lookup answered; then the winner's
    sockaddr_storage SocketAddress{};   // the winner's, with the port, IPv4 or IPv6
    FetchProgress* Progress = nullptr;  // borrowed, may be null
    std::uint32_t Started = 0;          // when the first connect was called
    // Leave the buffer sizes to the system: a kept connection carries many bodies, and small
    // buffers would make each one many round trips.
    bool SystemBuffers = false;
    HostLookup Lookup;
    ConnectRace Race;
    TunnelStep Tunnel;
    bool Connected = false;                       // the TCP connection was made (a tunnel may fail after)
    FailureReason Failure = FailureReason::None;  // why the attempt failed, once it has
    std::string FailureText;                      // in words, when the attempt knows more (the tunnel)
};

// SO_DEBUG, SO_DONTROUTE, SO_REUSEADDR off, both buffers 8192; with full also SO_LINGER on with 0
// seconds, SO_KEEPALIVE and SO_OOBINLINE off, TCP_NODELAY on (as on every connection socket). True
// when every option was accepted.
bool setSocketOptions(int socket, bool full);

// Closes a socket left from an earlier attempt, then starts the lookup of host.
void beginConnect(ConnectAttempt& attempt, std::string_view host, int port, FetchProgress* progress);
// After beginConnect: the host is an HTTP proxy, and the attempt is established only once it
// has answered request (a CONNECT) with a 2xx.
void askForTunnel(ConnectAttempt& attempt, std::string request, HeaderEndFinder findEnd,
                  StatusReader readStatus);
// StepDone, StepPending or StepFailed. On failure the socket is closed.
[[nodiscard]] int stepConnect(ConnectAttempt& attempt);
// The established socket; the attempt no longer holds it. The caller wraps it in its transport.
[[nodiscard]] int takeSocket(ConnectAttempt& attempt);
// Closes the attempt's socket (or its tunnel's), if any.
void closeAttempt(ConnectAttempt& attempt);
// What the attempt waits on: lookup, writability of the connecting sockets, their time-outs and the
// next attempt's start, the tunnel's transfer.
void addConnectWaits(const ConnectAttempt& attempt, WaitSet& waits);

// Settles the transport (Connection::handshake): StepDone, StepPending or StepFailed, also on abort
// or when nothing moved for the idle time-out since idleStamp. The stamp is the caller's: a
// handshake that stalls runs out from when it began.
[[nodiscard]] int handshakeStep(Connection& connection, std::uint32_t idleStamp);

// Sends as much of data[sent..length) as the connection takes, in pieces of at most SendPiece.
[[nodiscard]] int sendStep(Connection& connection, const char* data, int length, int& sent,
                           std::uint32_t& idleStamp);

// At most one receive of at most piece bytes behind the fill count. StepDone when the
// buffer is full (also without touching the connection when it already was).
[[nodiscard]] int receiveStep(Connection& connection, char* buffer, int capacity, int& fill,
                              std::uint32_t& idleStamp, int piece = ReceivePiece);

// Takes the response header and not a byte more: peeks, takes only bytes proved to belong to the
// header, and at its blank line takes exactly the rest of it. fill counts the header bytes taken so
// far (0 at the start of a header). StepDone: buffer holds the header, NUL-terminated, fill its
// length. StepClosed: the peer closed before sending anything. StepFailed besides errors, abort and
// time-out: the peer closed inside the header, or the header outgrew capacity - 1 bytes.
[[nodiscard]] int receiveHeaderStep(Connection& connection, char* buffer, int capacity, int& fill,
                                    HeaderEndFinder findEnd, std::uint32_t& idleStamp);
// The same in as few receives as the bytes allow: each receive takes what the socket holds, up to
// capacity - 1 bytes, and the bytes after the header's blank line (the body's first bytes, or the
// real answer after an interim one) are put in front of carry for the reader of the body. Bytes in
// carry from before are taken first, without a receive. Not for a tunnel's answer, whose following
// bytes are the tunnelled connection's.
[[nodiscard]] int receiveAnswerStep(Connection& connection, char* buffer, int capacity, int& fill,
                                    HeaderEndFinder findEnd, std::uint32_t& idleStamp, std::string& carry);

// What a transfer in progress waits on: the events the connection asks for and its idle time-out;
// nothing but an immediate wake when the transport already holds received bytes.
void addTransferWaits(const Connection& connection, bool sending, std::uint32_t idleStamp, WaitSet& waits);

}  // namespace arv
