// The seam between the socket steps and the transport under them: send, receive, peek, close and
// readiness of one established connection. The steps never touch a socket directly, so an
// encrypted transport can be put in its place without changing them. The plain transport here
// is a non-blocking TCP socket; readiness is asked with a zero-time-out poll().
// Made by the connection step once a socket is established; used by the HTTP fetch.
#pragma once

#include <cstddef>
#include <memory>

namespace arv {

// Transfer results besides a byte count (0 from receive or peek: the peer has closed).
inline constexpr long IoWouldBlock = -1;
inline constexpr long IoFailed = -2;

class Connection {
public:
    virtual ~Connection() = default;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Bytes taken, IoWouldBlock or IoFailed. Never raises a signal on a closed peer.
    virtual long send(const void* bytes, std::size_t n) = 0;
    // Bytes delivered, 0 when the peer has closed, IoWouldBlock or IoFailed.
    virtual long receive(void* buffer, std::size_t n) = 0;
    // As receive, leaving the bytes waiting.
    virtual long peek(void* buffer, std::size_t n) = 0;
    // 1 when data or the peer's close is waiting, 0 when not, -1 on error.
    virtual int readable() = 0;
    // 1 when data can be sent, 0 when not, -1 on error.
    virtual int writable() = 0;
    virtual void close() = 0;
    // The descriptor a poll() waits on, -1 once closed.
    [[nodiscard]] virtual int descriptor() const = 0;
};

// Takes ownership of a connected non-blocking socket.
[[nodiscard]] std::unique_ptr<Connection> makePlainConnection(int socket);

// Zero-time-out readiness of one descriptor: 1 ready, 0 not, -1 on error (or an invalid socket).
[[nodiscard]] int pollReadable(int socket);
[[nodiscard]] int pollWritable(int socket);

}  // namespace arv
