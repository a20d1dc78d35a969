// The seam between the socket steps and the transport under them: the transport's own set-up
// (a handshake), send, receive, peek, close, readiness, what a poll() should wait on and whether
// bytes are already waiting inside the transport, and whether an idle one is still alive. The steps never
// touch a socket directly, so an encrypted transport sits in the same place as the plain one. The plain
// transport here is a non-blocking TCP socket; readiness is asked with a zero-time-out poll(). The fetch
// wraps an established socket in the transport its address's scheme asks for.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace arv {

// Transfer results besides a byte count (0 from receive or peek: the peer has closed).
inline constexpr long IoWouldBlock = -1;
inline constexpr long IoFailed = -2;

// Results of Connection::handshake (the same values as the socket steps' results).
inline constexpr int HandshakeFailed = 0;
inline constexpr int HandshakeDone = 1;
inline constexpr int HandshakePending = 3;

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

    // Whatever the transport must settle before the first byte of the request (a TLS handshake):
    // HandshakeDone, HandshakePending (call again once waitEvents says) or HandshakeFailed. A plain
    // socket has nothing to settle.
    virtual int handshake() { return HandshakeDone; }
    // The poll() events to wait on before the next send (sending) or receive. A transport may need
    // the other direction first (an encrypted one renegotiating or finishing its handshake).
    [[nodiscard]] virtual short waitEvents(bool sending) const;
    // Bytes already taken off the socket and waiting inside the transport: the next receive
    // delivers them without the socket ever polling readable again.
    [[nodiscard]] virtual bool hasPending() const { return false; }
    // Whether a connection nobody is using is still fit to carry the next request: nothing waits
    // inside the transport and the socket does not poll readable (an idle connection has nothing
    // to say, so readable means the peer closed it or sent what nobody asked for).
    [[nodiscard]] virtual bool isAliveIdle() const;
    // Why the last failed call failed, in words for the log; empty when nothing more is known.
    [[nodiscard]] virtual std::string failureReason() const { return {}; }
    // The application protocol the transport's handshake settled on ("h2", "http/1.1"); empty when
    // none was negotiated (plain TCP, or a server that ignores ALPN).
    [[nodiscard]] virtual std::string_view negotiatedProtocol() const { return {}; }
    // A request this connection took was turned away unprocessed (an HTTP/2 stream refused, or
    // cut off by the server's GOAWAY): sending it again elsewhere is safe.
    [[nodiscard]] virtual bool refusedUnprocessed() const { return false; }
    // The server broke the protocol on top of the transport: the host is asked over HTTP/1.1 from
    // now on.
    [[nodiscard]] virtual bool protocolBroken() const { return false; }
    // Gives the socket up without closing it (a plain connection to a proxy that now carries a
    // tunnel); -1 when the transport cannot.
    [[nodiscard]] virtual int detach() { return -1; }
};

// Takes ownership of a connected non-blocking socket.
[[nodiscard]] std::unique_ptr<Connection> makePlainConnection(int socket);

// Zero-time-out readiness of one descriptor: 1 ready, 0 not, -1 on error (or an invalid socket).
[[nodiscard]] int pollReadable(int socket);
[[nodiscard]] int pollWritable(int socket);

}  // namespace arv
