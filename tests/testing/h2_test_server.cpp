/*
 * Runs a loopback TLS server that speaks HTTP/2 or HTTP/1.1, as ALPN settles it. The acceptor
 * thread gives each socket a worker, which does the handshake and then stays in serveH2 or
 * serveHttp11 until the peer goes or the destructor shuts the socket down. In serveH2 the nghttp2
 * callbacks gather a stream's fields, respond queues the reply once the request has ended, and
 * flush writes the frames out. Both protocols take their replies from Shared::answer, and the test
 * reads the counters while the workers run.
 */
#include "testing/h2_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace arv::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Mutex guards Routes and Seen. Context and Faults are set before the acceptor thread starts and
// only read by the threads, so they need no lock. Workers hold references to this, so it must
// outlive them; the destructor joins them first.
struct H2TestServer::Shared {
    SSL_CTX* Context = nullptr;
    H2Faults Faults;
    mutable std::mutex Mutex;
    std::map<std::string, H2Reply> Routes;
    std::map<std::string, Fields> Seen;
    std::atomic<int> Connections{0};
    std::atomic<int> H2Connections{0};
    std::atomic<int> H2Requests{0};
    std::atomic<int> Http11Requests{0};
    std::atomic<int> MostConcurrent{0};

    // The answer to a request for path, 404 when no route has it, 304 when its ETag matches.
    H2Reply answer(const std::string& path, const Fields& fields) {
        std::lock_guard<std::mutex> lock(Mutex);
        // Recorded before the lookup, so lastFields also knows requests that got a 404. HTTP/2
        // requests that a fault keeps from an answer do not come this far.
        Seen[path] = fields;
        const auto found = Routes.find(path);
        if (found == Routes.end()) return H2Reply{404, {{"content-type", "text/plain"}}, "not found"};
        // Copied under the lock, so a route() call that replaces the entry cannot disturb a reply
        // being sent.
        H2Reply reply = found->second;
        std::string etag;
        std::string condition;
        for (const auto& [name, value] : reply.Fields)
            if (name == "etag") etag = value;
        // The condition is compared as one whole string: a route with etag "a" answers 304 to
        // exactly "a", and a list of tags gets the full reply.
        for (const auto& [name, value] : fields)
            if (name == "if-none-match") condition = value;
        if (!etag.empty() && condition == etag) return H2Reply{304, {{"etag", etag}}, ""};
        return reply;
    }
};

namespace {

// Raises most to now unless it is already as high. A failed exchange reloads seen, so with most at
// 3 and now 5, another thread's 6 arriving first ends the loop and stays.
void noteMost(std::atomic<int>& most, int now) {
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
}

// Belongs to one worker thread, so nothing here is locked. Requests and Bodies are keyed by stream
// id and emptied in onClose; a body is kept with the offset of its next unsent byte.
struct H2Connection {
    H2TestServer::Shared* Shared = nullptr;
    SSL* Ssl = nullptr;
    nghttp2_session* Session = nullptr;
    std::map<std::int32_t, Fields> Requests;
    std::map<std::int32_t, std::pair<std::string, std::size_t>> Bodies;
    int Answered = 0;
    int Open = 0;
    bool GoneAway = false;
    bool Broken = false;
};

// nghttp2 calls this for the next stretch of a body. With 20000 bytes and a length of 16384 it
// gives 16384, then 3616 with the EOF flag; an empty body sets the flag at the first call.
ssize_t readBody(nghttp2_session*, std::int32_t id, std::uint8_t* buffer, std::size_t length,
                 std::uint32_t* flags, nghttp2_data_source*, void* user) {
    auto& connection = *static_cast<H2Connection*>(user);
    auto& [body, at] = connection.Bodies[id];
    const std::size_t count = std::min(length, body.size() - at);
    std::memcpy(buffer, body.data() + at, count);
    at += count;
    if (at == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
}

void respond(H2Connection& connection, std::int32_t id) {
    H2TestServer::Shared& shared = *connection.Shared;
    // Counted before the faults are looked at, so refused and unanswered requests count too. The
    // number runs across connections, which makes RefuseRequest pick one request of the whole
    // server.
    const int number = ++shared.H2Requests;
    if (shared.Faults.BreakProtocol && !connection.Broken) {
        // DATA on stream 0 is a connection error for any peer.
        connection.Broken = true;
        // A frame header of nine bytes (length 4, type DATA, no flags, stream 0) and four bytes of
        // payload. It goes straight to TLS, past the nghttp2 session. Broken is set by now, so
        // later requests on this connection take the usual way.
        const unsigned char bad[] = {0, 0, 4, 0, 0, 0, 0, 0, 0, 'b', 'a', 'd', '!'};
        (void)SSL_write(connection.Ssl, bad, sizeof bad);
        return;
    }
    if (shared.Faults.RefuseRequest == number) {
        (void)nghttp2_submit_rst_stream(connection.Session, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
        return;
    }
    if (connection.GoneAway) return;  // above the GOAWAY's last stream: never answered
    const Fields& fields = connection.Requests[id];
    std::string path;
    for (const auto& [name, value] : fields)
        if (name == ":path") path = value;
    const H2Reply reply = shared.answer(path, fields);
    Fields out = {{":status", std::to_string(reply.Status)}};
    out.insert(out.end(), reply.Fields.begin(), reply.Fields.end());
    if (reply.Status != 304) out.emplace_back("content-length", std::to_string(reply.Body.size()));
    // The entries point into out, so out must be complete by now. With NGHTTP2_NV_FLAG_NONE
    // nghttp2 copies names and values at submit, and both lists may go when this returns.
    std::vector<nghttp2_nv> list;
    for (auto& [name, value] : out)
        list.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(name.data()),
                                  reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                                  NGHTTP2_NV_FLAG_NONE});
    // The body has to outlive this call: nghttp2 pulls it through readBody later, during flush, as
    // fast as the peer's flow-control window allows.
    connection.Bodies[id] = {reply.Body, 0};
    // A 304 passes no provider, so its HEADERS frame ends the stream without a body.
    nghttp2_data_provider provider{};
    provider.read_callback = readBody;
    (void)nghttp2_submit_response(connection.Session, id, list.data(), list.size(),
                                  reply.Status == 304 ? nullptr : &provider);
    ++connection.Answered;
    // With GoawayAfter at 2, the second answer is queued and then a GOAWAY that names its stream
    // as the last. GoneAway keeps respond from answering requests that come after it.
    if (shared.Faults.GoawayAfter > 0 && connection.Answered == shared.Faults.GoawayAfter) {
        connection.GoneAway = true;
        (void)nghttp2_submit_goaway(connection.Session, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR, nullptr, 0);
    }
}

// Called once per field, pseudo-fields such as :path included, in the order they arrive.
int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t nameLength,
             const std::uint8_t* value, std::size_t valueLength, std::uint8_t, void* user) {
    auto& connection = *static_cast<H2Connection*>(user);
    connection.Requests[frame->hd.stream_id].emplace_back(
        std::string(reinterpret_cast<const char*>(name), nameLength),
        std::string(reinterpret_cast<const char*>(value), valueLength));
    return 0;
}

// The stream counts as open from here, before its request is complete, until onClose.
int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& connection = *static_cast<H2Connection*>(user);
    connection.Requests[frame->hd.stream_id].clear();
    noteMost(connection.Shared->MostConcurrent, ++connection.Open);
    return 0;
}

// A request without a body ends with its HEADERS, one with a body with its last DATA frame. The
// body's bytes are dropped, as no callback is set for them.
int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& connection = *static_cast<H2Connection*>(user);
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0)
        respond(connection, frame->hd.stream_id);
    return 0;
}

// Runs when nghttp2 is done with the stream, answered or reset. Erasing the body sooner would take
// it from under readBody.
int onClose(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
    auto& connection = *static_cast<H2Connection*>(user);
    --connection.Open;
    connection.Bodies.erase(id);
    connection.Requests.erase(id);
    return 0;
}

// nghttp2 hands out one stretch of output at a time, valid until the next call, so it is written
// before the next is asked for. False means the session or the socket failed.
bool flush(H2Connection& connection) {
    for (;;) {
        const std::uint8_t* data = nullptr;
        const ssize_t length = nghttp2_session_mem_send(connection.Session, &data);
        if (length < 0) return false;
        if (length == 0) return true;
        if (SSL_write(connection.Ssl, data, static_cast<int>(length)) <= 0) return false;
    }
}

void serveH2(H2TestServer::Shared& shared, SSL* ssl) {
    ++shared.H2Connections;
    H2Connection connection;
    connection.Shared = &shared;
    connection.Ssl = ssl;
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, onHeader);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, onBeginHeaders);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onClose);
    nghttp2_session_server_new(&connection.Session, callbacks, &connection);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, static_cast<std::uint32_t>(shared.Faults.MaxStreams)}};
    // Queued before the loop, so that the first flush opens the connection with SETTINGS, as
    // HTTP/2 demands.
    nghttp2_submit_settings(connection.Session, NGHTTP2_FLAG_NONE, settings, 1);
    unsigned char buffer[16384];
    // Writing comes before reading: a reply queued by the last mem_recv must go out before
    // SSL_read blocks, or client and server would wait for each other.
    while (flush(connection)) {
        // Both are 0 once nghttp2 has finished with the session, as after a GOAWAY whose streams
        // are done.
        if (nghttp2_session_want_read(connection.Session) == 0 &&
            nghttp2_session_want_write(connection.Session) == 0)
            break;
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) break;
        if (nghttp2_session_mem_recv(connection.Session, buffer, static_cast<std::size_t>(got)) < 0) break;
    }
    nghttp2_session_del(connection.Session);
}

// Answers one request after another until the peer closes. Bytes past the blank line stay in the
// buffer as the start of the next head, so requests sent together are served in order; they must
// come without a body.
void serveHttp11(H2TestServer::Shared& shared, SSL* ssl) {
    std::string in;
    char buffer[16384];
    for (;;) {
        std::size_t end = in.find("\r\n\r\n");
        while (end == std::string::npos) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) return;
            in.append(buffer, static_cast<std::size_t>(got));
            end = in.find("\r\n\r\n");
        }
        const std::string head = in.substr(0, end);
        in.erase(0, end + 4);
        ++shared.Http11Requests;
        const std::size_t space = head.find(' ');
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives two characters from 4:
        // "/a".
        const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        Fields fields;
        std::size_t at = head.find("\r\n");
        // at is the line break before the field and next the one after it. The last field has none
        // after it, because the blank line was cut off with the head, so npos ends the loop.
        while (at != std::string::npos && at + 2 < head.size()) {
            const std::size_t next = head.find("\r\n", at + 2);
            const std::string line =
                head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // Lower-cased to match what HTTP/2 sends, since answer looks for "if-none-match"
                // in that form.
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                fields.emplace_back(name, line.substr(line.find_first_not_of(' ', colon + 1)));
            }
            at = next;
        }
        const H2Reply reply = shared.answer(path, fields);
        std::string out = "HTTP/1.1 " + std::to_string(reply.Status) + " X\r\n";
        for (const auto& [name, value] : reply.Fields) out += name + ": " + value + "\r\n";
        // The length is sent even when it is 0: on a kept connection it tells the client where the
        // reply ends.
        out += "Content-Length: " + std::to_string(reply.Status == 304 ? 0 : reply.Body.size()) + "\r\n\r\n";
        if (reply.Status != 304) out += reply.Body;
        if (SSL_write(ssl, out.data(), static_cast<int>(out.size())) <= 0) return;
    }
}

// The server's preference decides, as the outer loop tries h2 first whatever the client's order.
// The client's list is a length byte before each name: for h2 and http/1.1, i goes 0, 3, 12 and
// the list ends.
int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                   unsigned int inLength, void* user) {
    const auto& shared = *static_cast<H2TestServer::Shared*>(user);
    for (const char* wanted : {"h2", "http/1.1"}) {
        if (shared.Faults.Http11Only && std::strcmp(wanted, "h2") == 0) continue;
        const std::size_t size = std::strlen(wanted);
        for (unsigned int i = 0; i < inLength; i += 1u + in[i]) {
            if (in[i] == size && std::memcmp(in + i + 1, wanted, size) == 0) {
                *out = in + i + 1;
                *outLength = in[i];
                return SSL_TLSEXT_ERR_OK;
            }
        }
    }
    // With no name in common the handshake goes on without ALPN, and acceptLoop serves HTTP/1.1.
    return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

H2TestServer::H2TestServer(const TestCertificate& certificate, H2Faults faults)
    : shared_(std::make_unique<Shared>()) {
    shared_->Faults = faults;
    // A peer gone before the last write must not end the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certificateBio = BIO_new_mem_buf(certificate.CertificatePem.data(),
                                          static_cast<int>(certificate.CertificatePem.size()));
    X509* x509 = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    BIO_free(certificateBio);
    BIO* keyBio = BIO_new_mem_buf(certificate.KeyPem.data(), static_cast<int>(certificate.KeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    SSL_CTX_use_certificate(context, x509);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to both, so these can go.
    X509_free(x509);
    EVP_PKEY_free(key);
    SSL_CTX_set_alpn_select_cb(context, selectProtocol, shared_.get());
    shared_->Context = context;

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so the kernel picks a free one, which getsockname reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started while SIGPIPE is still blocked: a new thread inherits its creator's mask, so the
    // acceptor and its workers keep the signal blocked while the caller gets its old mask back.
    // What the threads use must be set above this line.
    acceptor_ = std::thread([this] { acceptLoop(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The order matters. Shutting the listener down wakes accept4, and once the acceptor is joined,
// workers_ and sockets_ grow no more. Shutting the sockets down then wakes workers blocked in a
// read. Descriptors are closed and the context is freed after the joins, when no thread uses them.
H2TestServer::~H2TestServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& worker : workers_) worker.join();
    for (int socket : sockets_) ::close(socket);
    ::close(listener_);
    SSL_CTX_free(shared_->Context);
}

void H2TestServer::acceptLoop() {
    while (!stopping_) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) return;
        ++shared_->Connections;
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(socket);
        // The worker shuts its socket down but leaves closing it to the destructor, so a number in
        // sockets_ cannot come to mean another descriptor in the meantime.
        workers_.emplace_back([this, socket] {
            SSL* ssl = SSL_new(shared_->Context);
            SSL_set_fd(ssl, socket);
            if (SSL_accept(ssl) == 1) {
                const unsigned char* chosen = nullptr;
                unsigned int length = 0;
                SSL_get0_alpn_selected(ssl, &chosen, &length);
                // length stays 0 when ALPN chose nothing, which keeps memcmp off the null pointer.
                if (length == 2 && std::memcmp(chosen, "h2", 2) == 0) {
                    serveH2(*shared_, ssl);
                } else {
                    serveHttp11(*shared_, ssl);
                }
            }
            SSL_free(ssl);
            ::shutdown(socket, SHUT_RDWR);
        });
    }
}

void H2TestServer::route(const std::string& path, H2Reply reply) {
    std::lock_guard<std::mutex> lock(shared_->Mutex);
    shared_->Routes[path] = std::move(reply);
}

std::string H2TestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int H2TestServer::connections() const { return shared_->Connections; }
int H2TestServer::h2Connections() const { return shared_->H2Connections; }
int H2TestServer::h2Requests() const { return shared_->H2Requests; }
int H2TestServer::http11Requests() const { return shared_->Http11Requests; }
int H2TestServer::mostConcurrentStreams() const { return shared_->MostConcurrent; }

// A copy taken under the lock; a path not asked for yet gives an empty list.
Fields H2TestServer::lastFields(const std::string& path) const {
    std::lock_guard<std::mutex> lock(shared_->Mutex);
    const auto found = shared_->Seen.find(path);
    return found != shared_->Seen.end() ? found->second : Fields{};
}

}  // namespace arv::testing
