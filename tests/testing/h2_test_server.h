// An HTTPS server for the HTTP/2 tests, on 127.0.0.1 on a port of its own, built on libnghttp2's
// server side with OpenSSL and a certificate the test makes (testing::TestAuthority). ALPN picks
// "h2" when the client offers it (unless told to speak HTTP/1.1 only), else it answers HTTP/1.1
// with kept connections, so a client that falls back finds the same site. It serves fixed
// answers by path, answers If-None-Match with 304, counts connections and requests, and misbehaves
// on purpose: a GOAWAY after some requests on a connection, a REFUSED_STREAM for one request, a
// frame that breaks the protocol. One thread per connection; blocking I/O is fine in a test.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/test_certificates.h"

namespace arv::testing {

struct H2Reply {
    int Status = 200;
    std::vector<std::pair<std::string, std::string>> Fields;  // lower-case names
    std::string Body;
};

struct H2Faults {
    int GoawayAfter = 0;         // >0: each h2 connection answers this many requests, then GOAWAY
    int RefuseRequest = 0;       // >0: the n-th h2 request of the run is refused (REFUSED_STREAM)
    bool BreakProtocol = false;  // every h2 connection sends a DATA frame on stream 0 at its first request
    bool Http11Only = false;     // never select h2
    int MaxStreams = 100;        // the server's SETTINGS_MAX_CONCURRENT_STREAMS
};

class H2TestServer {
public:
    H2TestServer(const TestCertificate& certificate, H2Faults faults = {});
    ~H2TestServer();
    H2TestServer(const H2TestServer&) = delete;
    H2TestServer& operator=(const H2TestServer&) = delete;

    void route(const std::string& path, H2Reply reply);
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string url(const std::string& path) const;

    [[nodiscard]] int connections() const;
    [[nodiscard]] int h2Connections() const;
    [[nodiscard]] int h2Requests() const;
    [[nodiscard]] int http11Requests() const;
    // The most streams one connection had open at once.
    [[nodiscard]] int mostConcurrentStreams() const;
    // Request fields as seen, for the path's last request (lower-case names; pseudo-fields too).
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> lastFields(const std::string& path) const;

    // For the connection threads.
    struct Shared;

private:
    void acceptLoop();

    std::unique_ptr<Shared> shared_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::vector<int> sockets_;
    std::mutex mutex_;
};

}  // namespace arv::testing
