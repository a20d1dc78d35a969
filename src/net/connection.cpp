/*
 * Carries bytes over a plain non-blocking TCP socket and supplies the defaults other transports
 * inherit. Transfers turn errno into IoWouldBlock or IoFailed, while readiness goes through one
 * zero-time-out poll helper. The connection owns its descriptor until close() or detach() sets it
 * to -1, after which transfers fail and polls report an error.
 */
#include "net/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace arv {
namespace {

int pollOne(int socket, short events) {
    if (socket < 0) return -1;
    pollfd entry{socket, events, 0};
    int result = 0;
    do {
        result = ::poll(&entry, 1, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return -1;
    if (result == 0) return 0;
    if ((entry.revents & POLLNVAL) != 0) return -1;
    // POLLERR and POLLHUP count as ready: the next transfer call reports what happened.
    return 1;
}

long transferResult(ssize_t n) {
    if (n >= 0) return static_cast<long>(n);
    // An interrupted call moved no bytes, so it is reported like a full or empty socket buffer:
    // try again later.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoWouldBlock;
    return IoFailed;
}

class PlainConnection final : public Connection {
public:
    explicit PlainConnection(int socket) : socket_(socket) {}
    ~PlainConnection() override { PlainConnection::close(); }

    long send(const void* bytes, std::size_t n) override {
        if (socket_ < 0) return IoFailed;
        return transferResult(::send(socket_, bytes, n, MSG_NOSIGNAL));
    }
    long receive(void* buffer, std::size_t n) override {
        if (socket_ < 0) return IoFailed;
        return transferResult(::recv(socket_, buffer, n, 0));
    }
    long peek(void* buffer, std::size_t n) override {
        if (socket_ < 0) return IoFailed;
        return transferResult(::recv(socket_, buffer, n, MSG_PEEK));
    }
    int readable() override { return pollReadable(socket_); }
    int writable() override { return pollWritable(socket_); }
    void close() override {
        if (socket_ >= 0) ::close(socket_);
        // Makes a second close, the destructor's included, do nothing; the system may have given
        // the old number to another socket by then.
        socket_ = -1;
    }
    int descriptor() const override { return socket_; }
    int detach() override {
        const int socket = socket_;
        // The caller owns the descriptor from here, and the destructor finds nothing to close.
        socket_ = -1;
        return socket;
    }

private:
    int socket_;
};

}  // namespace

short Connection::waitEvents(bool sending) const { return sending ? POLLOUT : POLLIN; }

// Only 0 passes: readable (1) and a poll error or closed descriptor (-1) both rule out reuse.
bool Connection::isAliveIdle() const { return !hasPending() && pollReadable(descriptor()) == 0; }

std::unique_ptr<Connection> makePlainConnection(int socket) {
    return std::make_unique<PlainConnection>(socket);
}

int pollReadable(int socket) { return pollOne(socket, POLLIN); }

int pollWritable(int socket) { return pollOne(socket, POLLOUT); }

}  // namespace arv
