#include "net/socket_steps.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/network.h"

namespace arv {
namespace {

bool setOption(int socket, int level, int name, int value) {
    return ::setsockopt(socket, level, name, &value, sizeof value) == 0;
}

void closeSocket(ConnectAttempt& attempt) {
    if (attempt.Socket >= 0) ::close(attempt.Socket);
    attempt.Socket = -1;
    closeRace(attempt.Race);
    if (attempt.Tunnel.Proxy) {
        attempt.Tunnel.Proxy->close();
        attempt.Tunnel.Proxy.reset();
    }
}

// The tunnel failed: cancelled, silent past the time-out, or broken or refused by the proxy.
void failTunnel(ConnectAttempt& attempt, std::string words) {
    attempt.Failure = isAborted()                                ? FailureReason::Cancelled
                      : timeoutExpired(attempt.Tunnel.IdleStamp) ? FailureReason::TimedOut
                                                                 : FailureReason::ConnectionLost;
    attempt.FailureText = std::move(words);
    attempt.State = ConnectFailed;
}

// The TCP connection is up: a tunnel, when asked for, starts over a plain connection to the proxy.
void connected(ConnectAttempt& attempt) {
    attempt.Connected = true;
    TunnelStep& tunnel = attempt.Tunnel;
    if (tunnel.Request.empty()) {
        attempt.State = ConnectConnected;
        return;
    }
    tunnel.Proxy = makePlainConnection(attempt.Socket);
    attempt.Socket = -1;
    tunnel.IdleStamp = tickCount();
    tunnel.Sent = 0;
    attempt.State = ConnectTunnelSending;
}

void stepTunnelSending(ConnectAttempt& attempt) {
    TunnelStep& tunnel = attempt.Tunnel;
    const int result = sendStep(*tunnel.Proxy, tunnel.Request.data(), static_cast<int>(tunnel.Request.size()),
                                tunnel.Sent, tunnel.IdleStamp);
    if (result == StepFailed) {
        failTunnel(attempt, "the proxy did not take the tunnel request");
        return;
    }
    if (result != StepDone) return;
    tunnel.IdleStamp = tickCount();
    tunnel.Fill = 0;
    tunnel.Header.assign(static_cast<std::size_t>(TunnelHeaderMax), '\0');
    attempt.State = ConnectTunnelHeader;
}

void stepTunnelHeader(ConnectAttempt& attempt) {
    TunnelStep& tunnel = attempt.Tunnel;
    const int result = receiveHeaderStep(*tunnel.Proxy, tunnel.Header.data(), TunnelHeaderMax, tunnel.Fill,
                                         tunnel.FindEnd, tunnel.IdleStamp);
    if (result == StepPending) return;
    const int status =
        result == StepDone
            ? tunnel.ReadStatus(std::string_view(tunnel.Header.data(), static_cast<std::size_t>(tunnel.Fill)))
            : 0;
    tunnel.Status = status;
    if (status / 100 != 2) {
        failTunnel(attempt, status == 0
                                ? std::string("the proxy gave no tunnel")
                                : "the proxy refused the tunnel (status " + std::to_string(status) + ")");
        return;
    }
    attempt.Socket = tunnel.Proxy->detach();
    tunnel.Proxy.reset();
    tunnel.Header.clear();
    attempt.State = ConnectConnected;
}

void stepResolving(ConnectAttempt& attempt) {
    switch (stepLookup(attempt.Lookup)) {
        case 1:
            attempt.Address = attempt.Lookup.Address;
            attempt.State = ConnectConnect;
            break;
        case 0:
            attempt.State = ConnectFailed;
            attempt.Failure = isAborted() ? FailureReason::Cancelled : FailureReason::NameNotFound;
            break;
        default:
            break;
    }
}

// The race over the addresses: connected, failed, or waiting (once an attempt has started; a
// first socket that could not be made is tried again from ConnectConnect).
void stepRacing(ConnectAttempt& attempt) {
    switch (stepRace(attempt)) {
        case RaceResult::Won:
            connected(attempt);
            break;
        case RaceResult::Lost:
            attempt.State = ConnectFailed;
            break;
        case RaceResult::Pending:
            if (attempt.Race.Began) attempt.State = ConnectWaiting;
            break;
    }
}

void stepConnectCall(ConnectAttempt& attempt) {
    if (attempt.Address.isNone()) {
        attempt.State = ConnectFailed;
        attempt.Failure = FailureReason::ConnectionFailed;
        return;
    }
    if (attempt.Lookup.Addresses.empty()) {
        resetRace(attempt.Race, {attempt.Address});
    } else {
        resetRace(attempt.Race, attempt.Lookup.Addresses);
    }
    stepRacing(attempt);
}

}  // namespace

ConnectAttempt::~ConnectAttempt() { closeSocket(*this); }

bool setSocketOptions(int socket, bool full) {
    bool ok = true;
    ok = setOption(socket, SOL_SOCKET, SO_DEBUG, 0) && ok;
    ok = setOption(socket, SOL_SOCKET, SO_DONTROUTE, 0) && ok;
    ok = setOption(socket, SOL_SOCKET, SO_REUSEADDR, 0) && ok;
    ok = setOption(socket, SOL_SOCKET, SO_SNDBUF, SocketBufferSize) && ok;
    ok = setOption(socket, SOL_SOCKET, SO_RCVBUF, SocketBufferSize) && ok;
    if (full) {
        // Closing drops the connection at once instead of lingering.
        const linger drop{1, 0};
        ok = ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &drop, sizeof drop) == 0 && ok;
        ok = setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 0) && ok;
        ok = setOption(socket, SOL_SOCKET, SO_OOBINLINE, 0) && ok;
        ok = setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1) && ok;
    }
    return ok;
}

void beginConnect(ConnectAttempt& attempt, std::string_view host, int port, FetchProgress* progress) {
    closeSocket(attempt);
    attempt.State = ConnectResolving;
    attempt.Host.assign(host);
    attempt.Port = port;
    attempt.Address = AddressNone;
    attempt.Connected = false;
    attempt.Tunnel.Request.clear();
    attempt.Tunnel.Status = 0;
    attempt.Failure = FailureReason::None;
    attempt.FailureText.clear();
    attempt.Progress = progress;
    beginLookup(attempt.Lookup, attempt.Host, progress);
}

void askForTunnel(ConnectAttempt& attempt, std::string request, HeaderEndFinder findEnd,
                  StatusReader readStatus) {
    attempt.Tunnel.Request = std::move(request);
    attempt.Tunnel.FindEnd = findEnd;
    attempt.Tunnel.ReadStatus = readStatus;
}

int stepConnect(ConnectAttempt& attempt) {
    // A lookup answered at once goes straight on to the connect call in the same step.
    const std::int32_t before = attempt.State;
    switch (attempt.State) {
        case ConnectResolving:
            stepResolving(attempt);
            break;
        case ConnectConnect:
            stepConnectCall(attempt);
            break;
        case ConnectWaiting:
            stepRacing(attempt);
            break;
        case ConnectTunnelSending:
            stepTunnelSending(attempt);
            break;
        case ConnectTunnelHeader:
            stepTunnelHeader(attempt);
            break;
        default:
            break;
    }
    // The race looks at an attempt once at once after its connect call: a near host is usually
    // connected by then, which spares a poll round before the request goes out.
    if (before == ConnectResolving && attempt.State == ConnectConnect) stepConnectCall(attempt);
    // A tunnel's request goes out in the step that connected; its answer is asked for once the
    // socket is readable, not at once for nothing.
    if (before != ConnectTunnelSending && attempt.State == ConnectTunnelSending) stepTunnelSending(attempt);
    switch (attempt.State) {
        case ConnectConnected:
            return StepDone;
        case ConnectFailed:
            closeSocket(attempt);
            return StepFailed;
        default:
            return StepPending;
    }
}

int takeSocket(ConnectAttempt& attempt) {
    const int socket = attempt.Socket;
    attempt.Socket = -1;
    return socket;
}

void closeAttempt(ConnectAttempt& attempt) { closeSocket(attempt); }

void addConnectWaits(const ConnectAttempt& attempt, WaitSet& waits) {
    switch (attempt.State) {
        case ConnectResolving:
            addLookupWaits(attempt.Lookup, waits);
            break;
        case ConnectConnect:
            waits.limitTimeout(SocketRetryMs);
            break;
        case ConnectWaiting:
            addRaceWaits(attempt.Race, waits);
            break;
        case ConnectTunnelSending:
        case ConnectTunnelHeader:
            addTransferWaits(*attempt.Tunnel.Proxy, attempt.State == ConnectTunnelSending,
                             attempt.Tunnel.IdleStamp, waits);
            break;
        default:
            waits.wakeNow();
            break;
    }
    if (isAborted()) waits.wakeNow();
}

int handshakeStep(Connection& connection, std::uint32_t idleStamp) {
    if (timeoutExpired(idleStamp) || isAborted()) return StepFailed;
    switch (connection.handshake()) {
        case HandshakeDone:
            return StepDone;
        case HandshakePending:
            return StepPending;
        default:
            return StepFailed;
    }
}

int sendStep(Connection& connection, const char* data, int length, int& sent, std::uint32_t& idleStamp) {
    if (timeoutExpired(idleStamp) || isAborted()) return StepFailed;
    if (sent >= length) return StepDone;
    // The transport is non-blocking: a send it cannot take now answers IoWouldBlock, so no
    // readiness poll is needed before it. Only bytes taken renew the idle stamp.
    for (;;) {
        const int piece = std::min(SendPiece, length - sent);
        const long n = connection.send(data + sent, static_cast<std::size_t>(piece));
        if (n == IoWouldBlock) return StepPending;
        if (n < 0) return StepFailed;
        idleStamp = tickCount();
        sent += static_cast<int>(n);
        if (sent >= length) return StepDone;
    }
}

int receiveStep(Connection& connection, char* buffer, int capacity, int& fill, std::uint32_t& idleStamp,
                int piece) {
    if (timeoutExpired(idleStamp) || isAborted()) return StepFailed;
    const int room = std::min(capacity - fill, piece);
    if (room < 1) return StepDone;
    // Nothing waiting answers IoWouldBlock, which is no activity for the idle stamp.
    const long n = connection.receive(buffer + fill, static_cast<std::size_t>(room));
    if (n == IoWouldBlock) return StepPending;
    idleStamp = tickCount();
    if (n < 0) return StepFailed;
    if (n == 0) return StepClosed;
    fill += static_cast<int>(n);
    return fill >= capacity ? StepDone : StepPending;
}

int receiveHeaderStep(Connection& connection, char* buffer, int capacity, int& fill, HeaderEndFinder findEnd,
                      std::uint32_t& idleStamp) {
    if (timeoutExpired(idleStamp) || isAborted()) return StepFailed;
    const int room = std::min(capacity - 1 - fill, ReceivePiece);
    if (room < 1) return StepFailed;  // no blank line within the header's maximum
    const long n = connection.peek(buffer + fill, static_cast<std::size_t>(room));
    if (n == IoWouldBlock) return StepPending;
    if (n < 0) return StepFailed;
    if (n == 0) return fill == 0 ? StepClosed : StepFailed;  // a close inside the header fails
    const int seen = fill + static_cast<int>(n);
    const int end = findEnd(buffer, seen);
    // Without the blank line every byte seen belongs to the header: take it, so that the socket
    // polls readable again only when something new arrives.
    const int take = end > 0 ? end - fill : static_cast<int>(n);
    if (connection.receive(buffer + fill, static_cast<std::size_t>(take)) != take) return StepFailed;
    fill += take;
    idleStamp = tickCount();
    if (end == 0) return fill >= capacity - 1 ? StepFailed : StepPending;
    buffer[fill] = '\0';
    return StepDone;
}

int receiveAnswerStep(Connection& connection, char* buffer, int capacity, int& fill, HeaderEndFinder findEnd,
                      std::uint32_t& idleStamp, std::string& carry) {
    if (timeoutExpired(idleStamp) || isAborted()) return StepFailed;
    const int room = capacity - 1 - fill;
    if (room < 1) return StepFailed;  // no blank line within the header's maximum
    int seen = fill;
    if (!carry.empty()) {
        const int take = std::min(room, static_cast<int>(carry.size()));
        std::memcpy(buffer + fill, carry.data(), static_cast<std::size_t>(take));
        carry.erase(0, static_cast<std::size_t>(take));
        seen += take;
    } else {
        const long n = connection.receive(buffer + fill, static_cast<std::size_t>(room));
        if (n == IoWouldBlock) return StepPending;
        if (n < 0) return StepFailed;
        if (n == 0) return fill == 0 ? StepClosed : StepFailed;  // a close inside the header fails
        seen += static_cast<int>(n);
        idleStamp = tickCount();
    }
    const int end = findEnd(buffer, seen);
    if (end == 0) {
        fill = seen;
        return fill >= capacity - 1 ? StepFailed : StepPending;
    }
    carry.insert(0, buffer + end, static_cast<std::size_t>(seen - end));
    fill = end;
    buffer[fill] = '\0';
    return StepDone;
}

void addTransferWaits(const Connection& connection, bool sending, std::uint32_t idleStamp, WaitSet& waits) {
    // Bytes the transport already holds will not make the socket readable: go on at once.
    if (connection.hasPending()) {
        waits.wakeNow();
        return;
    }
    waits.add(connection.descriptor(), connection.waitEvents(sending));
    waits.limitTimeout(millisecondsUntilExpiry(idleStamp));
    if (isAborted()) waits.wakeNow();
}

}  // namespace arv
