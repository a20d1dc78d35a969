#include "testing/tunnel_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace arv::testing {
namespace {

int connectLocal(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A blocking connect on loopback is answered at once; the relay is non-blocking after it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // The send buffer is full or a signal came in: wait up to a second for room, then retry
        // from the first unsent byte.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd entry{fd, POLLOUT, 0};
            ::poll(&entry, 1, 1000);
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

// Client at -1 marks a dropped pair, which serve() erases at the end of its round.
struct TunnelProxy::Pair {
    int Client = -1;
    int Upstream = -1;  // -1 while the request header is still coming
    std::string Header;
};

TunnelProxy::TunnelProxy(int upstreamPort) : upstreamPort_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one, read back below with
    // getsockname. On failure no thread starts, which the destructor detects with joinable().
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0)
        return;
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    // Started last, because serve() uses the listener and the pipe at once.
    thread_ = std::thread([this] { serve(); });
}

TunnelProxy::~TunnelProxy() {
    if (thread_.joinable()) {
        // The flag is set before the byte is written, so the loop sees it when the pipe wakes its
        // endless poll. The join comes before the descriptors are closed, as the thread still uses
        // them.
        stopping_ = true;
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
        thread_.join();
    }
    for (int fd : {listener_, wakeRead_, wakeWrite_})
        if (fd >= 0) ::close(fd);
}

void TunnelProxy::tunnel(const std::string& authority, int targetPort) {
    std::lock_guard<std::mutex> lock(mutex_);
    tunnels_[authority] = targetPort;
}

// A pieceBytes of zero or less relays at full speed.
void TunnelProxy::slowRelay(int pieceBytes, int pauseMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    pieceBytes_ = pieceBytes;
    pauseMs_ = pauseMs;
}

void TunnelProxy::setGate(std::function<std::optional<std::string>(const std::string& header)> gate) {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_ = std::move(gate);
}

// Zero lifts the refusal; only CONNECT requests are affected.
void TunnelProxy::refuseWith(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = status;
}

std::vector<std::string> TunnelProxy::connectRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_;
}

void TunnelProxy::serve() {
    std::vector<std::unique_ptr<Pair>> pairs;
    auto drop = [](Pair& pair) {
        if (pair.Client >= 0) ::close(pair.Client);
        if (pair.Upstream >= 0) ::close(pair.Upstream);
        pair.Client = pair.Upstream = -1;
    };
    // The request header decides: a tunnel, a refusal, or the plain upstream.
    auto decide = [&](Pair& pair) {
        const std::size_t end = pair.Header.find("\r\n\r\n");
        if (end == std::string::npos) return;
        const std::string header = pair.Header.substr(0, end + 4);
        const std::string rest = pair.Header.substr(end + 4);
        if (header.rfind("CONNECT ", 0) == 0) {
            const std::size_t space = header.find(' ', 8);
            const std::string authority = header.substr(8, space - 8);
            int target = 0;
            int refuse = 0;
            std::optional<std::string> gated;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connects_.push_back(header);
                refuse = refuse_;
                const auto found = tunnels_.find(authority);
                if (found != tunnels_.end()) target = found->second;
                if (gate_) gated = gate_(header);
            }
            if (gated) {
                sendAll(pair.Client, *gated);
                drop(pair);
                return;
            }
            if (refuse != 0 || target == 0) {
                sendAll(pair.Client,
                        "HTTP/1.0 " + std::to_string(refuse != 0 ? refuse : 404) + " No\r\n\r\n");
                drop(pair);
                return;
            }
            pair.Upstream = connectLocal(target);
            if (pair.Upstream < 0 || !sendAll(pair.Client, "HTTP/1.0 200 Connection established\r\n\r\n") ||
                (!rest.empty() && !sendAll(pair.Upstream, rest))) {
                drop(pair);
            }
            return;
        }
        pair.Upstream = upstreamPort_ > 0 ? connectLocal(upstreamPort_) : -1;
        if (pair.Upstream < 0 || !sendAll(pair.Upstream, pair.Header)) drop(pair);
    };
    std::vector<pollfd> entries;
    while (!stopping_) {
        entries.clear();
        entries.push_back(pollfd{wakeRead_, POLLIN, 0});
        entries.push_back(pollfd{listener_, POLLIN, 0});
        for (const auto& pair : pairs) {
            entries.push_back(pollfd{pair->Client, POLLIN, 0});
            entries.push_back(pollfd{pair->Upstream, POLLIN, 0});
        }
        if (::poll(entries.data(), entries.size(), -1) < 0 && errno != EINTR) break;
        if (stopping_) break;
        if ((entries[1].revents & POLLIN) != 0) {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                auto pair = std::make_unique<Pair>();
                pair->Client = fd;
                pairs.push_back(std::move(pair));
            }
        }
        const std::size_t polled = (entries.size() - 2) / 2;
        for (std::size_t i = 0; i < polled; ++i) {
            Pair& pair = *pairs[i];
            for (int side = 0; side < 2 && pair.Client >= 0; ++side) {
                if (entries[2 + 2 * i + side].revents == 0) continue;
                const int from = side == 0 ? pair.Client : pair.Upstream;
                char buffer[16384];
                const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) {
                    drop(pair);
                    break;
                }
                if (pair.Upstream < 0) {
                    pair.Header.append(buffer, static_cast<std::size_t>(n));
                    decide(pair);
                    continue;
                }
                const int to = side == 0 ? pair.Upstream : pair.Client;
                int piece = 0;
                int pause = 0;
                if (side == 1) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    piece = pieceBytes_;
                    pause = pauseMs_;
                }
                const std::string bytes(buffer, static_cast<std::size_t>(n));
                if (piece <= 0) {
                    if (!sendAll(to, bytes)) drop(pair);
                    continue;
                }
                // The test proxy's own thread sleeps between pieces; the client under test never does.
                for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(piece)) {
                    if (at > 0) ::poll(nullptr, 0, pause);
                    if (!sendAll(to, bytes.substr(at, static_cast<std::size_t>(piece)))) {
                        drop(pair);
                        break;
                    }
                }
            }
        }
        std::erase_if(pairs, [](const auto& pair) { return pair->Client < 0; });
    }
    for (auto& pair : pairs) drop(*pair);
}

}  // namespace arv::testing
