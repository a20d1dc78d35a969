// The connect step's race over a name's addresses (Happy Eyeballs): the first address is tried at
// once, the next each time ConnectAttemptDelayMs passes with no attempt decided, or at once when an
// attempt is refused or fails; the first connection made wins and every other attempt is closed.
// The addresses come in the lookup's order (families interleaved, IPv6 first). The attempts'
// sockets and the next start's deadline go into the wait set; nothing here blocks or spins.
// Not here: the lookup (net/host_lookup.h), the tunnel and the transfer steps (net/socket_steps.h).
// Called by the connect step only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/failure_reason.h"
#include "net/net_address.h"

namespace arv {

struct ConnectAttempt;
struct WaitSet;

// Between two attempts that are neither refused nor established.
inline constexpr int ConnectAttemptDelayMs = 250;
// A socket that could not be made is tried again this much later.
inline constexpr int SocketRetryMs = 10;

struct RaceRunner {
    int Socket = -1;
    NetAddress Address;
    std::uint32_t Started = 0;  // when connect was called: the time-out runs from here
};

struct ConnectRace {
    std::vector<NetAddress> Addresses;  // in the order they are tried
    std::size_t Next = 0;               // the next address to start
    std::vector<RaceRunner> Running;    // attempts whose connect is in progress
    std::uint32_t LastStart = 0;        // when the latest attempt started
    FailureReason LastFailure = FailureReason::None;
    bool Began = false;  // an attempt was started (Connecting reported)
};

enum class RaceResult { Pending, Won, Lost };

// Sets the race up over the attempt's looked-up addresses; a new race starts with the next step.
void resetRace(ConnectRace& race, const std::vector<NetAddress>& addresses);
// Starts what is due and looks at what runs. Won: attempt.Socket, Address and SocketAddress are
// the winner's, every other attempt closed. Lost: every address failed (attempt.Failure says how,
// from the last one) or the crawl was cancelled.
[[nodiscard]] RaceResult stepRace(ConnectAttempt& attempt);
// The running attempts' sockets (writable), their time-outs and the next start's deadline.
void addRaceWaits(const ConnectRace& race, WaitSet& waits);
// Closes every running attempt.
void closeRace(ConnectRace& race);

}  // namespace arv
