#include "net/connect_race.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "net/host_cache.h"
#include "net/network.h"
#include "net/socket_steps.h"

namespace arv {
namespace {

// Sockets looked at by one poll(); more attempts than this at once are looked at in turns.
constexpr std::size_t PollBatch = 16;

bool setOption(int socket, int level, int name, int value) {
    return ::setsockopt(socket, level, name, &value, sizeof value) == 0;
}

// The options that differ from a new socket's: SO_DEBUG, SO_DONTROUTE, SO_REUSEADDR, SO_KEEPALIVE
// and SO_OOBINLINE are off on every new socket already. TCP_NODELAY is set: a request goes out in
// one send and waits for nothing, and holding its last segment back for an acknowledgement (the
// default) delays every request on a kept connection that follows a small one.
bool setNewSocketOptions(int socket, bool systemBuffers) {
    bool ok = true;
    if (!systemBuffers) {
        ok = setOption(socket, SOL_SOCKET, SO_SNDBUF, SocketBufferSize);
        ok = setOption(socket, SOL_SOCKET, SO_RCVBUF, SocketBufferSize) && ok;
    }
    const linger drop{1, 0};
    ok = ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &drop, sizeof drop) == 0 && ok;
    ok = setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1) && ok;
    return ok;
}

// A name whose address cannot be reached is looked up afresh next time: the site may have moved.
void forgetAddress(const ConnectAttempt& attempt, const NetAddress& address) {
    if (!attempt.Lookup.Dotted) cacheRemove(attempt.Lookup.Name, address);
}

void lose(ConnectRace& race, std::size_t index) {
    ::close(race.Running[index].Socket);
    race.Running.erase(race.Running.begin() + static_cast<std::ptrdiff_t>(index));
}

// The winner keeps its socket; every other attempt is closed.
void win(ConnectAttempt& attempt, int socket, const NetAddress& address) {
    ConnectRace& race = attempt.Race;
    for (RaceRunner& runner : race.Running) {
        if (runner.Socket != socket) ::close(runner.Socket);
    }
    race.Running.clear();
    race.Next = race.Addresses.size();
    attempt.Socket = socket;
    attempt.Address = address;
    (void)address.socketAddress(attempt.Port, attempt.SocketAddress);
}

enum class Launch { Running, Connected, Failed, NoSocket, Cancelled };

// Makes the next address's socket and calls connect.
Launch launch(ConnectAttempt& attempt) {
    ConnectRace& race = attempt.Race;
    const NetAddress address = race.Addresses[race.Next];
    const int socket = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (socket < 0) {
        // Out of descriptors, most likely: another fetch will free one. An address of a family
        // this machine has no sockets for is passed over.
        if (isAborted()) return Launch::Cancelled;
        if (errno != EAFNOSUPPORT) return Launch::NoSocket;
        ++race.Next;
        race.LastFailure = FailureReason::ConnectionFailed;
        return Launch::Failed;
    }
    ++race.Next;
    if (!setNewSocketOptions(socket, attempt.SystemBuffers)) {
        ::close(socket);
        race.LastFailure = FailureReason::ConnectionFailed;
        return Launch::Failed;
    }
    if (!race.Began) {
        race.Began = true;
        attempt.Started = tickCount();
        reportProgress(attempt.Progress, ProgressKind::Connecting);
    }
    sockaddr_storage where{};
    const socklen_t length = address.socketAddress(attempt.Port, where);
    if (isAborted()) {
        ::close(socket);
        return Launch::Cancelled;
    }
    race.LastStart = tickCount();
    const int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&where), length);
    if (result == 0) {
        win(attempt, socket, address);
        return Launch::Connected;
    }
    if (errno == EINPROGRESS || errno == EINTR) {
        race.Running.push_back({socket, address, race.LastStart});
        return Launch::Running;
    }
    race.LastFailure = connectFailureOf(errno);
    ::close(socket);
    forgetAddress(attempt, address);
    return Launch::Failed;
}

// One zero-time-out poll over the running attempts: true when one of them won. A refused, failed
// or timed-out attempt is dropped.
bool lookAtRunning(ConnectAttempt& attempt) {
    ConnectRace& race = attempt.Race;
    for (std::size_t first = 0; first < race.Running.size();) {
        const std::size_t count = std::min(PollBatch, race.Running.size() - first);
        std::array<pollfd, PollBatch> entries{};
        for (std::size_t i = 0; i < count; ++i)
            entries[i] = pollfd{race.Running[first + i].Socket, POLLOUT, 0};
        int ready = ::poll(entries.data(), count, 0);
        if (ready < 0 && errno != EINTR) {
            race.LastFailure = FailureReason::ConnectionFailed;
            closeRace(race);
            return false;
        }
        std::size_t kept = first;
        for (std::size_t i = 0; i < count; ++i) {
            const RaceRunner runner = race.Running[kept];
            if (timeoutExpired(runner.Started)) {
                race.LastFailure = FailureReason::TimedOut;
                forgetAddress(attempt, runner.Address);
                lose(race, kept);
                continue;
            }
            if (ready <= 0 || entries[i].revents == 0) {
                ++kept;
                continue;
            }
            // A refused attempt polls writable too: only a clear pending error means established.
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(runner.Socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                race.LastFailure = connectFailureOf(error != 0 ? error : errno);
                forgetAddress(attempt, runner.Address);
                lose(race, kept);
                continue;
            }
            win(attempt, runner.Socket, runner.Address);
            return true;
        }
        first = kept;
    }
    return false;
}

bool nextIsDue(const ConnectRace& race) {
    if (race.Next >= race.Addresses.size()) return false;
    return race.Running.empty() || ticksBetween(race.LastStart, tickCount()) >= ConnectAttemptDelayMs;
}

}  // namespace

void resetRace(ConnectRace& race, const std::vector<NetAddress>& addresses) {
    closeRace(race);
    race.Addresses = addresses;
    race.Next = 0;
    race.LastStart = 0;
    race.LastFailure = FailureReason::ConnectionFailed;
    race.Began = false;
}

RaceResult stepRace(ConnectAttempt& attempt) {
    ConnectRace& race = attempt.Race;
    if (!race.Running.empty() && isAborted()) {
        closeRace(race);
        attempt.Failure = FailureReason::Cancelled;
        return RaceResult::Lost;
    }
    // Each pass starts at most one attempt and looks at once whether it connected (a near host
    // usually has by the time connect returns); the passes end since each start uses an address.
    for (;;) {
        if (lookAtRunning(attempt)) return RaceResult::Won;
        if (!nextIsDue(race)) break;
        const Launch started = launch(attempt);
        if (started == Launch::Connected) return RaceResult::Won;
        if (started == Launch::Cancelled) {
            closeRace(race);
            attempt.Failure = FailureReason::Cancelled;
            return RaceResult::Lost;
        }
        if (started == Launch::NoSocket) break;
    }
    if (race.Running.empty() && race.Next >= race.Addresses.size()) {
        attempt.Failure = race.LastFailure;
        return RaceResult::Lost;
    }
    return RaceResult::Pending;
}

void addRaceWaits(const ConnectRace& race, WaitSet& waits) {
    for (const RaceRunner& runner : race.Running) {
        waits.add(runner.Socket, POLLOUT);
        waits.limitTimeout(millisecondsUntilExpiry(runner.Started));
    }
    if (race.Next < race.Addresses.size()) {
        if (race.Running.empty()) {
            waits.limitTimeout(SocketRetryMs);  // no socket could be made: try again soon
        } else {
            const std::uint32_t since = ticksBetween(race.LastStart, tickCount());
            waits.limitTimeout(
                since >= ConnectAttemptDelayMs ? 0 : static_cast<int>(ConnectAttemptDelayMs - since));
        }
    }
}

void closeRace(ConnectRace& race) {
    for (RaceRunner& runner : race.Running) ::close(runner.Socket);
    race.Running.clear();
}

}  // namespace arv
