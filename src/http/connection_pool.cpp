/*
 * Keeps idle connections in one list, ordered by age, and HTTP/2 sessions in another, both
 * searched one by one for the string connectionKey builds. A connection leaves the pool through
 * take and returns through giveBack, while a session stays listed as it is handed out and is
 * shared. There is no timer: age is checked when take, giveBack or h2Session is called. What was
 * learnt about an origin's protocol is kept apart from both lists and outlives the connections.
 */
#include "http/connection_pool.h"

#include <algorithm>

#include "http/h2_session.h"
#include "net/network.h"

namespace arv {

std::string connectionKey(TransportKind transport, std::string_view connectHost, int connectPort,
                          std::string_view originHost) {
    std::string key = std::to_string(static_cast<int>(transport));
    key.append("|").append(connectHost).append("|").append(std::to_string(connectPort));
    // Plain connections through one proxy share a key whatever the origin; with another transport
    // the origin is part of it, so a tunnel is not reused for a different one.
    if (transport != TransportKind::Plain) key.append("|").append(originHost);
    // Host names are compared without case.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

ConnectionPool::ConnectionPool(int idleMs, int maxIdle) : idleMs_(idleMs), maxIdle_(maxIdle) {}

ConnectionPool::~ConnectionPool() { closeAll(); }

// Survivors move down over the gaps, which keeps the list oldest first, as take and giveBack need.
void ConnectionPool::dropExpired() {
    const std::uint32_t now = tickCount();
    std::size_t keep = 0;
    for (std::size_t i = 0; i < idle_.size(); ++i) {
        // Strictly more: at the default limit 4000 ms of idling still passes and 4001 does not.
        if (ticksBetween(idle_[i].Since, now) > static_cast<std::uint32_t>(idleMs_)) {
            idle_[i].Held->close();
            continue;
        }
        if (keep != i) idle_[keep] = std::move(idle_[i]);
        ++keep;
    }
    idle_.resize(keep);
}

std::unique_ptr<Connection> ConnectionPool::take(std::string_view key) {
    dropExpired();
    // Searches from the newest end. Erasing entry i shifts only entries already looked at, so the
    // loop can go on after a dead connection.
    for (std::size_t i = idle_.size(); i-- > 0;) {
        if (idle_[i].Key != key) continue;
        std::unique_ptr<Connection> connection = std::move(idle_[i].Held);
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
        if (!connection->isAliveIdle()) {
            connection->close();
            continue;
        }
        ++reused_;
        return connection;
    }
    return nullptr;
}

void ConnectionPool::giveBack(std::string key, std::unique_ptr<Connection> connection) {
    if (!connection) return;
    dropExpired();
    // Also guards the eviction below: with a maximum of 0 an empty list would count as full, and
    // front() needs an element.
    if (maxIdle_ < 1) {
        connection->close();
        return;
    }
    if (static_cast<int>(idle_.size()) >= maxIdle_) {
        idle_.front().Held->close();
        idle_.erase(idle_.begin());
    }
    idle_.push_back(Kept{std::move(key), std::move(connection), tickCount()});
}

// Sessions are only let go, not closed: a fetch that still holds one keeps it alive.
void ConnectionPool::closeAll() {
    for (Kept& kept : idle_) kept.Held->close();
    idle_.clear();
    sessions_.clear();
}

std::shared_ptr<H2Session> ConnectionPool::h2Session(std::string_view key) {
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        if (sessions_[i].first != key) continue;
        std::shared_ptr<H2Session> session = sessions_[i].second;
        // What the server said while the session sat idle (a GOAWAY, its close) counts first.
        session->pump();
        // Taken after the pump, which may just have ended a stream: an idle time from the future
        // would read as a very old one.
        const std::uint32_t now = tickCount();
        // A session with open streams is not expired, however long ago it was last idle.
        const bool expired = session->streamCount() == 0 &&
                             ticksBetween(session->idleSince(), now) > static_cast<std::uint32_t>(idleMs_);
        if (!session->mayOpenStream() || expired) {
            // Must come before the erase, as the key is a reference into the entry.
            noteStreamBudget(sessions_[i].first, session->servedBeforeGoaway());
            sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(i));
            return nullptr;
        }
        return session;
    }
    return nullptr;
}

// The lowest count seen wins: 100, then 80, then 120 leaves 80. Counts of zero or less teach
// nothing and are ignored.
void ConnectionPool::noteStreamBudget(const std::string& key, int served) {
    if (served <= 0) return;
    for (auto& [known, budget] : streamBudgets_) {
        if (known != key) continue;
        budget = std::min(budget, served);
        return;
    }
    streamBudgets_.emplace_back(key, served);
}

void ConnectionPool::keepH2Session(const std::string& key, std::shared_ptr<H2Session> session) {
    if (!session) return;
    // Looking first drops the sessions that said GOAWAY, and learns their count.
    const bool keptAlready = h2Session(key) != nullptr;
    // Applied even when the session is not going to be kept, since it still serves its own stream.
    for (const auto& [known, budget] : streamBudgets_)
        if (known == key) session->limitStreams(budget);
    if (keptAlready) return;
    sessions_.emplace_back(key, std::move(session));
}

void ConnectionPool::fallBackToHttp11(const std::string& key) {
    if (!http11Only(key)) http11Only_.push_back(key);
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [&](const auto& kept) { return kept.first == key; }),
                    sessions_.end());
}

void ConnectionPool::noteSpeaksH2(const std::string& key) {
    if (!speaksH2(key)) speaksH2_.push_back(key);
}

// A fallback to HTTP/1.1 outranks the earlier note, which stays in its list without effect.
bool ConnectionPool::speaksH2(std::string_view key) const {
    return std::find(speaksH2_.begin(), speaksH2_.end(), key) != speaksH2_.end() && !http11Only(key);
}

// Duplicates are wanted here: two fetches connecting make two entries, and the key counts as
// connecting until both have reported false. Each true therefore needs one matching false.
void ConnectionPool::noteH2Connecting(const std::string& key, bool connecting) {
    if (connecting) {
        h2Connecting_.push_back(key);
        return;
    }
    const auto found = std::find(h2Connecting_.begin(), h2Connecting_.end(), key);
    if (found != h2Connecting_.end()) h2Connecting_.erase(found);
}

bool ConnectionPool::h2Connecting(std::string_view key) const {
    return std::find(h2Connecting_.begin(), h2Connecting_.end(), key) != h2Connecting_.end();
}

bool ConnectionPool::http11Only(std::string_view key) const {
    return std::find(http11Only_.begin(), http11Only_.end(), key) != http11Only_.end();
}

}  // namespace arv
