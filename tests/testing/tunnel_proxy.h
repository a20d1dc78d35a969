// A small HTTP proxy for tests that also makes tunnels: a CONNECT request for a host it was told
// about is answered "200" and from then on every byte is relayed both ways to that host's port on
// 127.0.0.1 (or refused with the status the test chose); every other request is relayed as it is
// to a plain upstream, a LocalHttpServer playing the ordinary proxy. One thread, plain POSIX
// sockets, listening on 127.0.0.1 on a port of its own. Every CONNECT request is logged.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace arv::testing {

class TunnelProxy {
public:
    // upstreamPort: where requests other than CONNECT go (0: they are refused).
    explicit TunnelProxy(int upstreamPort = 0);
    ~TunnelProxy();
    TunnelProxy(const TunnelProxy&) = delete;
    TunnelProxy& operator=(const TunnelProxy&) = delete;

    int port() const { return port_; }
    // CONNECT host:port goes to targetPort on 127.0.0.1.
    void tunnel(const std::string& authority, int targetPort);
    // Every CONNECT is answered with this status instead (0: tunnels as told).
    void refuseWith(int status);
    // Asked of every CONNECT header before anything else: an answer (its whole bytes) refuses the
    // tunnel with it, nullopt lets the request through (a proxy that wants its credentials).
    void setGate(std::function<std::optional<std::string>(const std::string& header)> gate);
    // Bytes from the target go on to the client in pieces of this many bytes, with this pause
    // before each further piece (0: as they come), so TLS records arrive cut anywhere.
    void slowRelay(int pieceBytes, int pauseMs);
    // The CONNECT request headers received, blank line included.
    std::vector<std::string> connectRequests() const;

private:
    struct Pair;
    void serve();

    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    int upstreamPort_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, int> tunnels_;
    int refuse_ = 0;
    std::function<std::optional<std::string>(const std::string&)> gate_;
    int pieceBytes_ = 0;
    int pauseMs_ = 0;
    std::vector<std::string> connects_;
};

}  // namespace arv::testing
