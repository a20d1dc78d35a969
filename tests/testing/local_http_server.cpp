#include "testing/local_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace arv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds what is buffered while a request's header is incomplete; while a body is awaited, its
// declared length is added on top.
constexpr std::size_t RequestLimit = 64 * 1024;

// Folds only A to Z, so the result does not hang on the locale, and bytes above 127 must match
// exactly.
bool equalNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Blanks go from both ends, a CR only from the tail. Text of nothing but blanks gives an empty
// string, since the second loop stops at begin.
std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return std::string(text.substr(begin, end - begin));
}

const char* reasonFor(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            // HTTP gives the phrase no meaning, so a code not listed can do with a filler.
            return "Status";
    }
}

// The position just after the request header's blank line, or 0.
std::size_t headerEnd(const std::string& bytes) {
    // Bare line feeds are accepted too, and the earlier end wins: "GET / HTTP/1.0" with two line
    // feeds ends at 16. A real end is at least 2, which leaves 0 free to mean that the header is
    // not complete.
    const std::size_t crlf = bytes.find("\r\n\r\n");
    const std::size_t lf = bytes.find("\n\n");
    std::size_t best = std::string::npos;
    if (crlf != std::string::npos) best = crlf + 4;
    if (lf != std::string::npos && (best == std::string::npos || lf + 2 < best)) best = lf + 2;
    return best == std::string::npos ? 0 : best;
}

// Returns a listening socket that the caller must close and sets port, or returns -1 and leaves
// port as it was.
int makeListener(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back, so tests running
    // side by side do not clash.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// Raw, when set, goes out untouched and the other fields that shape the text are ignored. A
// Content-Length among Headers is sent as given and keeps the computed one out, so a test can
// announce a length that Body does not have.
std::string Reply::wire() const {
    if (!Raw.empty()) return Raw;
    // Without a Version of its own, the reply names the one whose default matches what serve()
    // does next: 1.1 keeps the connection, 1.0 closes it.
    const std::string version = !Version.empty() ? Version : KeepAlive ? "HTTP/1.1" : "HTTP/1.0";
    std::string text = version + " " + std::to_string(Status) + " " +
                       (Reason.empty() ? std::string(reasonFor(Status)) : Reason) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : Headers) {
        if (equalNoCaseAscii(name, "Content-Length")) hasLength = true;
        text += name + ": " + value + "\r\n";
    }
    if (ChunkSize > 0) {
        text += "Transfer-Encoding: chunked\r\n\r\n";
        // Sizes are written in hex. A body of 10 bytes with ChunkSize 4 gives chunks of 4, 4 and 2
        // before the closing 0 chunk; an empty body gives the closing chunk alone.
        for (std::size_t at = 0; at < Body.size(); at += static_cast<std::size_t>(ChunkSize)) {
            const std::string piece = Body.substr(at, static_cast<std::size_t>(ChunkSize));
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            text += size + piece + "\r\n";
        }
        return text + "0\r\n\r\n";
    }
    if (AddContentLength && !hasLength) text += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
    text += "\r\n";
    text += Body;
    return text;
}

// An empty contentType leaves the header out.
Reply ok(std::string body, std::string contentType) {
    Reply reply;
    reply.Body = std::move(body);
    if (!contentType.empty()) reply.Headers.emplace_back("Content-Type", std::move(contentType));
    return reply;
}

Reply redirect(int status, std::string location) {
    Reply reply;
    reply.Status = status;
    reply.Headers.emplace_back("Location", std::move(location));
    return reply;
}

Reply status(int code) {
    Reply reply;
    reply.Status = code;
    return reply;
}

// A limit of 0 with HoldOpen sends serve() straight to Holding: the request is read and logged, no
// byte of a reply goes out, and the connection stays until the client leaves or the server stops.
Reply stall() {
    Reply reply;
    reply.SendLimit = 0;
    reply.HoldOpen = true;
    return reply;
}

// The first line with the name wins, and lines without a colon are passed over. A header that is
// present but empty gives an empty string, while a missing one gives nullopt.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const std::string& line : headerLines()) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (equalNoCaseAscii(std::string_view(line).substr(0, colon), name))
            return trim(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

// Starting after the first line feed skips the request line, and the first empty line ends the
// list. position is the line feed before the line being read, so text that stops without a blank
// line ends the loop with npos.
std::vector<std::string> ReceivedRequest::headerLines() const {
    std::vector<std::string> lines;
    std::size_t position = Raw.find('\n');
    while (position != std::string::npos && position + 1 < Raw.size()) {
        const std::size_t next = Raw.find('\n', position + 1);
        std::string line =
            Raw.substr(position + 1, next == std::string::npos ? std::string::npos : next - position - 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        lines.push_back(std::move(line));
        position = next;
    }
    return lines;
}

// Cuts at the first and the last space, so a target with spaces stays whole: "GET /a b HTTP/1.1"
// gives the target "/a b". A line with fewer than two spaces leaves Method, Target and Version
// unset, though Raw is kept.
ReceivedRequest parseRequest(std::string raw) {
    ReceivedRequest request;
    request.Raw = std::move(raw);
    const std::size_t lineEnd = request.Raw.find_first_of("\r\n");
    const std::string line = request.Raw.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first != std::string::npos && last != std::string::npos && last > first) {
        request.Method = line.substr(0, first);
        request.Target = line.substr(first + 1, last - first - 1);
        request.Version = line.substr(last + 1);
    }
    return request;
}

// One connection, touched by the server's thread alone and so not locked. Fd below 0 marks it
// closed and due for removal at the end of the round. Sent runs up to Limit, which is at most the
// size of Output.
struct LocalHttpServer::Client {
    // Holding keeps a connection open with nothing to send, Dropping closes it at the client's
    // first bytes, and Plain answers those bytes without TLS.
    enum class State { Handshaking, Reading, Sending, Holding, Dropping, Plain };
    int Fd = -1;
    SSL* Ssl = nullptr;
    short Want = 0;  // what the TLS layer waits for (0: the phase's own direction)
    State Phase = State::Reading;
    std::string Input;
    std::string Output;
    std::size_t Sent = 0;
    std::size_t Limit = 0;
    int PieceBytes = 0;
    int PieceDelayMs = 0;
    int FirstPieceBytes = 0;
    bool HoldOpen = false;
    bool KeepAlive = false;
    int Number = 0;    // in accept order
    int Requests = 0;  // taken on this connection so far
    Clock::time_point NextAt{};
};

namespace {

// One TLS call's failure: -1 when it only waits for the socket (want is set), -2 when broken.
template <typename Client>
long tlsOutcome(Client& client, int result) {
    // SSL_get_error also looks at the thread's error queue. That is why callers clear it before
    // their TLS call: an entry left by another connection would turn a mere wait into a failure.
    const int error = SSL_get_error(client.Ssl, result);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        client.Want = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        return -1;
    }
    // The peer's close_notify gives 0, just as recv does for an orderly close; a connection that
    // ends without one counts as broken.
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -2;
}

// Bytes, 0 when the peer closed, -1 when nothing is there now, -2 when broken.
template <typename Client>
long clientReceive(Client& client, char* buffer, std::size_t size) {
    if (client.Ssl == nullptr) {
        const ssize_t n = ::recv(client.Fd, buffer, size, 0);
        if (n >= 0) return n;
        // An interrupted call counts as a wait and is tried again after the next poll.
        return (errno == EAGAIN || errno == EINTR) ? -1 : -2;
    }
    ERR_clear_error();
    const int n = SSL_read(client.Ssl, buffer, static_cast<int>(size));
    if (n > 0) {
        // Progress ends the TLS layer's wait, so poll goes back to the direction the phase
        // implies.
        client.Want = 0;
        return n;
    }
    return tlsOutcome(client, n);
}

// Gives the number of bytes taken, which may be fewer than size, -1 when the socket must be waited
// for, or -2 when the connection is broken.
template <typename Client>
long clientSend(Client& client, const char* bytes, std::size_t size) {
    if (client.Ssl == nullptr) {
        // MSG_NOSIGNAL makes a write to a departed peer fail with EPIPE instead of raising a
        // SIGPIPE that would end the test program.
        const ssize_t n = ::send(client.Fd, bytes, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        return (errno == EAGAIN || errno == EINTR) ? -1 : -2;
    }
    ERR_clear_error();
    const int n = SSL_write(client.Ssl, bytes, static_cast<int>(size));
    if (n > 0) {
        client.Want = 0;
        return n;
    }
    const long outcome = tlsOutcome(client, n);
    // A closed peer can take no reply. Passed on as 0 it would look to serve() like a send without
    // progress, to be tried again; -2 makes it close the connection.
    return outcome == 0 ? -2 : outcome;
}

// The caller owns the result. Null means that the certificate or key could not be read or was not
// accepted.
SSL_CTX* makeServerContext(const ServerTls& tls) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) return nullptr;
    BIO* certificateBio = BIO_new_mem_buf(tls.Certificate.CertificatePem.data(),
                                          static_cast<int>(tls.Certificate.CertificatePem.size()));
    BIO* keyBio =
        BIO_new_mem_buf(tls.Certificate.KeyPem.data(), static_cast<int>(tls.Certificate.KeyPem.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    const bool ok = certificate != nullptr && key != nullptr &&
                    SSL_CTX_use_certificate(context, certificate) == 1 &&
                    SSL_CTX_use_PrivateKey(context, key) == 1;
    // These run in both outcomes: the free functions accept null, and the context keeps its own
    // references to what it took.
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(context);
        return nullptr;
    }
    // Partial writes let SSL_write report less than it was given, as send does, and the second
    // mode lets a write that had to wait be repeated from another buffer address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    static const unsigned char sessionContext[] = "arv-test";
    // OpenSSL resumes a session only under the session id context it was made with. The - 1 leaves
    // out the literal's closing NUL.
    SSL_CTX_set_session_id_context(context, sessionContext, sizeof sessionContext - 1);
    // Newer OpenSSL refuses TLS 1.0 at its default security level, so the level is lowered as
    // well. Equal minimum and maximum leave no other version to agree on.
    if (tls.OnlyTls10) {
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_VERSION);
    }
    return context;
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::vector<Route> site) : routes_(std::move(site)) { start(); }

LocalHttpServer::LocalHttpServer(std::vector<Route> site, ServerTls tls) : routes_(std::move(site)) {
    // Context and behaviour must be set before start(), because serve() reads them without a lock.
    context_ = makeServerContext(tls);
    behaviour_ = tls.Behaviour;
    start();
}

void LocalHttpServer::start() {
    fallback_ = status(404);
    listener_ = makeListener(128, port_);
    // A byte in this pipe is what gets serve() out of a poll that has no timeout.
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = pipeEnds[0];
        wakeWrite_ = pipeEnds[1];
    }
    if (listener_ >= 0) {
        ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL, 0) | O_NONBLOCK);
        // Without a listener no thread starts, and stop() then has nothing to join.
        thread_ = std::thread([this] { serve(); });
    }
}

// The thread must be gone first: serve() polls the pipe and makes its TLS objects from the
// context. SSL_CTX_free accepts the null of a plain server.
LocalHttpServer::~LocalHttpServer() {
    stop();
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
    SSL_CTX_free(context_);
}

// A second call returns at once, since the thread is no longer joinable. The flag is set before
// the byte is written, so the loop finds it when it wakes. The log and the counters can still be
// read afterwards.
void LocalHttpServer::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
    thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

std::string LocalHttpServer::hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LocalHttpServer::url(std::string_view path) const {
    return (context_ != nullptr ? "https://" : "http://") + hostPort() + std::string(path);
}

int LocalHttpServer::handshakeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handshakes_;
}

int LocalHttpServer::resumedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resumed_;
}

std::vector<std::string> LocalHttpServer::serverNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serverNames_;
}

// May be called while the server runs and holds from the next request on; a reply already being
// sent keeps its old text.
void LocalHttpServer::route(std::string target, Reply answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Route& existing : routes_) {
        if (existing.Target == target) {
            existing.Answer = std::move(answer);
            return;
        }
    }
    routes_.push_back(Route{std::move(target), std::move(answer)});
}

// answerFor calls the handler on the server's thread with mutex_ held, so a handler that calls
// back into requests(), route() or another locking method would deadlock.
void LocalHttpServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void LocalHttpServer::setFallback(Reply answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(answer);
}

std::vector<ReceivedRequest> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

int LocalHttpServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(log_.size());
}

int LocalHttpServer::connectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// Falls again as connections close, unlike connectionCount, and clearLog leaves it alone.
int LocalHttpServer::openConnectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

// Connection numbers go on from where they were: after three connections the next is number 4 even
// when the log was cleared in between.
void LocalHttpServer::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    connections_ = 0;
}

// The request is logged before its reply goes out, so a client that has its answer will find the
// request in requests(). The handler goes first and may decline with nullopt; then the first route
// whose target matches exactly, query included, and last the fallback.
Reply LocalHttpServer::answerFor(const ReceivedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(request);
    if (handler_) {
        if (std::optional<Reply> answer = handler_(request)) return *answer;
    }
    for (const Route& route : routes_) {
        if (route.Target == request.Target) return route.Answer;
    }
    return fallback_;
}

// One round builds the poll list, takes new connections, moves the polled clients on by what their
// sockets report, and then drops the closed ones.
void LocalHttpServer::serve() {
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<pollfd> entries;
    // Marks the client closed and leaves it in the list, so that the indices hold until the round
    // ends. It takes mutex_, so it must not be called with the lock held. TLS gets no
    // SSL_shutdown, so the peer sees the connection end without a close_notify.
    auto closeClient = [&](Client& client) {
        if (client.Ssl != nullptr) SSL_free(client.Ssl);
        client.Ssl = nullptr;
        ::close(client.Fd);
        client.Fd = -1;
        std::lock_guard<std::mutex> lock(mutex_);
        --open_;
    };
    // False means that the connection should be closed. True with the phase still Handshaking
    // means that more messages are due, and Want then says which direction to poll for.
    auto handshake = [&](Client& client) {
        ERR_clear_error();
        const int result = SSL_accept(client.Ssl);
        if (result == 1) {
            client.Want = 0;
            client.Phase = Client::State::Reading;
            std::lock_guard<std::mutex> lock(mutex_);
            ++handshakes_;
            if (SSL_session_reused(client.Ssl) == 1) ++resumed_;
            if (const char* name = SSL_get_servername(client.Ssl, TLSEXT_NAMETYPE_host_name))
                serverNames_.emplace_back(name);
            return true;
        }
        return tlsOutcome(client, result) == -1;
    };
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        // -1 waits without end; a paused reply or bytes waiting inside TLS shorten it.
        int timeout = -1;
        entries.clear();
        // The places are fixed: the pipe is entry 0, the listener entry 1, and client i is entry i
        // + 2.
        entries.push_back(pollfd{wakeRead_, POLLIN, 0});
        entries.push_back(pollfd{listener_, POLLIN, 0});
        for (const auto& client : clients) {
            short events = POLLIN;
            if (client->Phase == Client::State::Sending) {
                if (client->NextAt <= now) {
                    events = POLLOUT;
                } else {
                    // A pausing client asks for no events, since its socket is most likely
                    // writable and would make poll return at once. The shortest pause left sets
                    // the timeout.
                    events = 0;
                    // Rounded up: with 0.4 ms left this waits 1 ms, where a timeout of 0 would
                    // spin until the time came.
                    const auto wait =
                        std::chrono::ceil<std::chrono::milliseconds>(client->NextAt - now).count();
                    if (timeout < 0 || wait < timeout) timeout = static_cast<int>(wait);
                }
            }
            // TLS may have to read before it can write, or the reverse, so its own wait takes
            // precedence except during a pause.
            if (client->Want != 0 && events != 0) events = client->Want;
            // Bytes TLS already decrypted never make the socket readable: go on at once.
            if (client->Ssl != nullptr && SSL_pending(client->Ssl) > 0) timeout = 0;
            entries.push_back(pollfd{client->Fd, events, 0});
        }
        // After an interrupted poll the revents are still the 0 they were made with, so no socket
        // counts as ready in this round.
        if (::poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR) break;
        if (stopping_) break;
        if ((entries[1].revents & POLLIN) != 0) {
            // Empties the backlog. The listener is non-blocking, so accept4 fails once nobody is
            // waiting, and that ends the loop.
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                auto client = std::make_unique<Client>();
                client->Fd = fd;
                if (context_ != nullptr) {
                    switch (behaviour_) {
                        case TlsBehaviour::Serve:
                        case TlsBehaviour::CloseAfterHandshake:
                            client->Ssl = SSL_new(context_);
                            SSL_set_fd(client->Ssl, fd);
                            // Only prepares the server side; the handshake itself advances in the
                            // client loop as messages arrive.
                            SSL_set_accept_state(client->Ssl);
                            client->Phase = Client::State::Handshaking;
                            break;
                        case TlsBehaviour::StallHandshake:
                            // Holding reads the client's hello and throws it away, so the
                            // handshake gets no answer.
                            client->Phase = Client::State::Holding;
                            break;
                        case TlsBehaviour::CloseInHandshake:
                            client->Phase = Client::State::Dropping;
                            break;
                        case TlsBehaviour::AnswerPlain:
                            client->Phase = Client::State::Plain;
                            break;
                    }
                }
                std::lock_guard<std::mutex> lock(mutex_);
                client->Number = ++numbered_;
                clients.push_back(std::move(client));
                ++connections_;
                ++open_;
            }
        }
        // Clients accepted just above have no poll entry yet, so this round stops short of them.
        const std::size_t polled = entries.size() - 2;
        for (std::size_t i = 0; i < polled; ++i) {
            Client& client = *clients[i];
            short got = entries[i + 2].revents;
            if (client.Ssl != nullptr && SSL_pending(client.Ssl) > 0) got |= POLLIN;
            if (client.Phase == Client::State::Handshaking && got != 0) {
                if (!handshake(client)) {
                    closeClient(client);
                    continue;
                }
                if (client.Phase == Client::State::Handshaking) continue;
                if (behaviour_ == TlsBehaviour::CloseAfterHandshake) {
                    closeClient(client);
                    continue;
                }
                got = POLLIN;  // the request may have come with the handshake's last flight
            }
            if ((client.Phase == Client::State::Dropping || client.Phase == Client::State::Plain) &&
                got != 0) {
                char buffer[4096];
                const ssize_t n = ::recv(client.Fd, buffer, sizeof buffer, 0);
                // Dropping closes once the first bytes are in, which is in the middle of the
                // client's handshake.
                if (n <= 0 || client.Phase == Client::State::Dropping) {
                    if (n != 0 && n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                    closeClient(client);
                    continue;
                }
                // The remaining settings keep their defaults, so this goes out in one piece and
                // the connection is then closed.
                client.Output = ok("plain", "text/plain").wire();
                client.Limit = client.Output.size();
                client.Phase = Client::State::Sending;
                continue;
            }
            if (client.Phase == Client::State::Reading && got != 0) {
                char buffer[8192];
                long n = 0;
                // Everything the client sent so far, TLS records already decrypted included.
                for (;;) {
                    n = clientReceive(client, buffer, sizeof buffer);
                    if (n <= 0) break;
                    client.Input.append(buffer, static_cast<std::size_t>(n));
                }
                // The read loop ends with -1 when nothing more is there for now. 0 and -2 close
                // the connection, and a request that came in together with the close gets no
                // answer.
                if (n == 0 || n == -2) {
                    closeClient(client);
                    continue;
                }
                const std::size_t end = headerEnd(client.Input);
                // An incomplete header stays in Input and is looked at again when more arrives.
                if (end == 0) {
                    if (client.Input.size() > RequestLimit) closeClient(client);
                    continue;
                }
                ReceivedRequest request = parseRequest(client.Input.substr(0, end));
                // A request with a body is answered once the whole body is in.
                std::size_t bodyLength = 0;
                // A missing Content-Length, or one that is not a number, counts as 0, and the
                // request is answered on its header alone.
                if (const std::optional<std::string> length = request.header("Content-Length"))
                    bodyLength = static_cast<std::size_t>(std::strtoull(length->c_str(), nullptr, 10));
                // With a header of 100 bytes and a Content-Length of 20 this waits for 120 bytes;
                // the body is then bytes 100 to 119, and whatever follows stays in Input for the
                // next request.
                if (client.Input.size() < end + bodyLength) {
                    if (client.Input.size() > RequestLimit + bodyLength) closeClient(client);
                    continue;
                }
                request.Body = client.Input.substr(end, bodyLength);
                client.Input.erase(0, end + bodyLength);
                request.Connection = client.Number;
                request.OnConnection = ++client.Requests;
                const Reply reply = answerFor(request);
                client.Output = reply.wire();
                // A negative SendLimit means the whole reply. Otherwise it counts bytes on the
                // wire, status line and headers included: a limit of 100 cuts a reply of 500 bytes
                // at 100, and a limit of 900 changes nothing.
                client.Limit = reply.SendLimit < 0 ? client.Output.size()
                                                   : std::min(client.Output.size(),
                                                              static_cast<std::size_t>(reply.SendLimit));
                client.PieceBytes = reply.PieceBytes;
                client.PieceDelayMs = reply.PieceDelayMs;
                client.FirstPieceBytes = reply.FirstPieceBytes;
                client.HoldOpen = reply.HoldOpen;
                // A reply that was cut short rules out another on the same connection, as the
                // client would take the next one's bytes for the missing rest.
                client.KeepAlive = reply.KeepAlive && reply.SendLimit < 0;
                client.Sent = 0;
                // The delay is a point in time that poll waits for, not a sleep, so other
                // connections are served meanwhile.
                client.NextAt = Clock::now() + std::chrono::milliseconds(reply.DelayMs);
                client.Want = 0;  // what the last read waited for is no matter for the answer
                client.Phase = Client::State::Sending;
                // With nothing to send, HoldOpen skips the sending phase. Otherwise Sending runs
                // once with an empty piece, after the delay, and closes the connection.
                if (client.Limit == 0)
                    client.Phase = client.HoldOpen ? Client::State::Holding : Client::State::Sending;
            } else if (client.Phase == Client::State::Sending &&
                       (got & (POLLIN | POLLOUT | POLLERR | POLLHUP))) {
                std::size_t piece = client.Limit - client.Sent;
                // FirstPieceBytes counts only along with PieceBytes: with 3 and 10, a reply of 25
                // bytes leaves as 3, 10, 10 and 2, if the socket takes each piece whole.
                if (client.PieceBytes > 0)
                    piece = std::min(piece,
                                     static_cast<std::size_t>(client.Sent == 0 && client.FirstPieceBytes > 0
                                                                  ? client.FirstPieceBytes
                                                                  : client.PieceBytes));
                // On -1 neither Sent nor NextAt changes, and the same piece is tried again after
                // the next poll.
                const long n = piece == 0 ? 0 : clientSend(client, client.Output.data() + client.Sent, piece);
                if (n == -2) {
                    closeClient(client);
                    continue;
                }
                if (n > 0) {
                    client.Sent += static_cast<std::size_t>(n);
                    if (client.PieceBytes > 0)
                        client.NextAt = Clock::now() + std::chrono::milliseconds(client.PieceDelayMs);
                }
                // KeepAlive comes before HoldOpen when both are set.
                if (client.Sent >= client.Limit) {
                    if (client.KeepAlive) {
                        client.Phase = Client::State::Reading;
                        client.Output.clear();
                    } else if (client.HoldOpen) {
                        client.Phase = Client::State::Holding;
                    } else {
                        closeClient(client);
                    }
                }
            } else if (client.Phase == Client::State::Holding && got != 0) {
                // What arrives is thrown away. It must still be read, both to notice that the peer
                // has gone and because unread bytes would make poll return at once.
                char buffer[4096];
                const long n = client.Ssl != nullptr
                                   ? clientReceive(client, buffer, sizeof buffer)
                                   : static_cast<long>(::recv(client.Fd, buffer, sizeof buffer, 0));
                // clientReceive tells a wait from a failure by its result, but a bare recv gives
                // -1 for both, so errno decides there.
                if (n == 0 || n == -2 ||
                    (n < 0 && client.Ssl == nullptr && errno != EAGAIN && errno != EINTR))
                    closeClient(client);
            }
        }
        // Done after the loop, because removing a client sooner would shift the others away from
        // their poll entries.
        std::erase_if(clients, [](const auto& client) { return client->Fd < 0; });
    }
    // Reached when the server stops or poll fails: closing what is left brings open_ back to 0.
    for (auto& client : clients) closeClient(*client);
}

// The port was free a moment ago and has no listener now, so connecting is refused unless another
// program takes it first. 0 means that no socket could be had.
int unusedPort() {
    int port = 0;
    const int fd = makeListener(1, port);
    if (fd >= 0) ::close(fd);
    return port;
}

// Nobody accepts from this listener, and its backlog is as small as can be, so a few connections
// fill it.
SilentPort::SilentPort() {
    listener_ = makeListener(0, port_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    // Fill the accept queue; later attempts get no answer to their SYN.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connect would otherwise hang here as soon as the queue is full.
        // Its result is not looked at, as most often it is just that the attempt is under way.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.push_back(fd);
    }
    // Give the kernel a moment to settle the queued handshakes.
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 50);
}

SilentPort::~SilentPort() {
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
}

}  // namespace arv::testing
