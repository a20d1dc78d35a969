// HTTP/2 over one TLS connection that negotiated "h2": an nghttp2 client session driven by the
// crawl's own non-blocking loop (mem_recv on what the socket brings, mem_send into a bounded
// buffer written when the socket takes it; no threads, no waiting). Each request is one stream,
// and each stream is handed to its fetch as a Connection: the fetch writes its HTTP/1.1 request
// text and reads an HTTP/1.1 answer head and the body (http/h2_fields.h does the converting), so
// the answer decisions, the body sink, content decoding and the web archive see what they see over
// HTTP/1.1. Any stream's step pumps the whole session; bytes for the other streams wait in their
// buffers and count as pending there, so their fetches wake without the socket polling readable.
// Flow control is the fetch's pace: stream and connection windows are credited only as the
// fetch takes the bytes, so what waits in memory is bounded by the windows (H2StreamWindow per
// stream, H2ConnectionWindow in all). Server push is off. A stream the server refused, or cut off
// by its GOAWAY, before any answer byte says so (refusedUnprocessed) and the fetch sends it again
// elsewhere; a protocol error says protocolBroken and the host is then asked over HTTP/1.1.
// Used by the fetch (http/fetch_h2.cpp); the kept sessions sit in the connection pool.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "net/connection.h"

typedef struct nghttp2_session nghttp2_session;

namespace arv {

inline constexpr int H2StreamWindow = 2 * 1024 * 1024;
inline constexpr int H2ConnectionWindow = 16 * 1024 * 1024;
// The most streams at once on one session, whatever more the server allows.
inline constexpr int H2MaxStreams = 100;

struct H2Stream;

class H2Session : public std::enable_shared_from_this<H2Session> {
public:
    // Takes a transport whose handshake settled on "h2"; null when the session cannot be made.
    static std::shared_ptr<H2Session> start(std::unique_ptr<Connection> transport);
    ~H2Session();
    H2Session(const H2Session&) = delete;
    H2Session& operator=(const H2Session&) = delete;

    // A new stream's connection: the request goes out once its text is whole. The stream waits
    // its turn while min(SETTINGS_MAX_CONCURRENT_STREAMS, H2MaxStreams) are open.
    [[nodiscard]] std::unique_ptr<Connection> openStream();
    // Whether another request may go out on this session: alive, no GOAWAY, no protocol error.
    [[nodiscard]] bool mayOpenStream() const;
    // Streams under way or waiting their turn.
    [[nodiscard]] int streamCount() const { return active_ + static_cast<int>(waiting_.size()); }
    // When the last stream ended (tickCount), for a session kept idle.
    [[nodiscard]] std::uint32_t idleSince() const { return idleSince_; }
    [[nodiscard]] bool protocolBroken() const { return protocolBroken_; }
    [[nodiscard]] std::int64_t streamsOpened() const { return streamsOpened_; }
    // After the server's GOAWAY: how many requests it took on this connection (0 before one). A
    // server that says GOAWAY after N requests says it on every connection.
    [[nodiscard]] int servedBeforeGoaway() const { return served_; }
    // The most streams this session opens (0: no limit), from an earlier connection's GOAWAY,
    // so that no request goes out only to be refused.
    void limitStreams(int budget) { budget_ = budget; }

    // Reads what the socket has, hands it to the session and sends what the session has to say.
    void pump();

    // For the streams' connections.
    [[nodiscard]] int descriptor() const;
    [[nodiscard]] short waitEvents() const;
    [[nodiscard]] bool transportPending() const;
    [[nodiscard]] bool dead() const { return dead_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }
    void submit(const std::shared_ptr<H2Stream>& stream);
    void credit(H2Stream& stream, std::size_t dataBytes);
    void detach(const std::shared_ptr<H2Stream>& stream);

    // nghttp2's callbacks (h2_session.cpp).
    struct Callbacks;

private:
    explicit H2Session(std::unique_ptr<Connection> transport);
    bool setUp();
    void flush();
    void fail(const std::string& reason);
    void streamEnded(std::int32_t id, std::uint32_t errorCode);
    void submitWaiting();
    [[nodiscard]] int streamLimit() const;
    H2Stream* find(std::int32_t id);

    std::unique_ptr<Connection> transport_;
    nghttp2_session* session_ = nullptr;
    std::unordered_map<std::int32_t, std::shared_ptr<H2Stream>> streams_;
    std::deque<std::shared_ptr<H2Stream>> waiting_;
    std::string out_;  // one chunk of mem_send's output, sent before the next is asked for
    std::size_t outAt_ = 0;
    int active_ = 0;
    std::uint32_t idleSince_ = 0;
    bool dead_ = false;
    bool goaway_ = false;
    bool protocolBroken_ = false;
    std::int64_t streamsOpened_ = 0;
    int served_ = 0;
    int budget_ = 0;
    std::string reason_;
};

}  // namespace arv
