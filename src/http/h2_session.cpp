/*
 * Runs many requests over one connection with nghttp2 and shows each to its fetch as a Connection
 * of its own. Request text gathers in an H2Stream until its blank line, then submit turns it into
 * a HEADERS frame or queues it; pump moves bytes both ways, and the nghttp2 callbacks append the
 * answers to the streams' buffers, where receive finds them. There is no background work:
 * whichever stream calls pump serves them all. Flow-control credit is returned only as body bytes
 * are taken or dropped, and a request that got no answer byte ends as Refused rather than Failed
 * where it can be sent elsewhere.
 */
#include "http/h2_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "http/h2_fields.h"
#include "net/network.h"

namespace arv {

// One request's stream: its request text until it goes out, then the answer as HTTP/1.1 text.
// Heads always come before the body's bytes, so the unread heads are the first HeadUnread bytes.
struct H2Stream {
    // Stays 0 until nghttp2 has accepted the request, so also while the stream waits for a free
    // place.
    std::int32_t Id = 0;
    std::string Request;
    // Set as soon as the request is handed over, even if it then waits; a second send is turned
    // down by it.
    bool Submitted = false;
    std::vector<H2Field> Fields;  // of the HEADERS frame being read
    int Status = 0;
    bool FinalSeen = false;  // a head of status 200 or more was given: later fields are trailers
    bool AnyAnswer = false;  // some answer byte came
    std::string In;
    // Bytes before ReadAt were taken already; they leave In only when everything in it has been
    // read.
    std::size_t ReadAt = 0;
    // Counts unread bytes that were written here as head text. They never used up a flow-control
    // window, so they must not be credited to one.
    std::size_t HeadUnread = 0;
    bool Ended = false;    // closed on the session: what is in In is all
    bool Failed = false;   // reset or cut off after its answer began
    bool Refused = false;  // turned away before any answer byte: safe to send elsewhere
    bool Attached = true;  // its fetch still reads it
    std::string Reason;

    [[nodiscard]] std::size_t available() const { return In.size() - ReadAt; }
};

namespace {

// The user pointer is the session itself, as given to nghttp2 in setUp.
H2Session& owner(void* user) { return *static_cast<H2Session*>(user); }

std::string codeWords(std::uint32_t code) { return nghttp2_http2_strerror(code); }

// The connection a fetch holds for its one stream.
class H2StreamConnection final : public Connection {
public:
    H2StreamConnection(std::shared_ptr<H2Session> session, std::shared_ptr<H2Stream> stream)
        : session_(std::move(session)), stream_(std::move(stream)) {}
    ~H2StreamConnection() override { H2StreamConnection::close(); }

    // Reports all n bytes as sent although they are only buffered or queued; trouble on the way
    // out shows up at a later receive. A request may arrive in several pieces, and it is submitted
    // once the blank line is in.
    long send(const void* bytes, std::size_t n) override {
        if (!session_) return IoFailed;
        if (session_->dead()) {
            if (!stream_->AnyAnswer) stream_->Refused = true;
            return IoFailed;
        }
        if (stream_->Submitted) return IoFailed;  // one request a stream
        stream_->Request.append(static_cast<const char*>(bytes), n);
        if (stream_->Request.find("\r\n\r\n") != std::string::npos) session_->submit(stream_);
        session_->pump();
        return static_cast<long>(n);
    }

    long receive(void* buffer, std::size_t n) override { return take(buffer, n, false); }
    long peek(void* buffer, std::size_t n) override { return take(buffer, n, true); }

    // Also 1 for a stream that ended or failed: the caller then reads and learns the outcome from
    // receive instead of waiting for bytes that will not come.
    int readable() override {
        if (!session_) return -1;
        session_->pump();
        return hasPending() ? 1 : 0;
    }
    int writable() override { return session_ && !session_->dead() ? 1 : -1; }

    // The order matters: detach queues a reset for an unfinished stream, pump sends it, and only
    // then is the session let go, which may destroy it. The empty pointer makes a second close,
    // such as the destructor's, do nothing.
    void close() override {
        if (!session_) return;
        session_->detach(stream_);
        session_->pump();
        session_.reset();
    }

    int descriptor() const override { return session_ ? session_->descriptor() : -1; }
    short waitEvents(bool) const override { return session_ ? session_->waitEvents() : POLLIN; }
    // Another stream's pump may have read this stream's bytes already, so a poll on the shared
    // socket would not wake for them; the fetch has to ask here first.
    bool hasPending() const override {
        if (!session_) return false;
        return stream_->available() > 0 || terminal() || session_->transportPending();
    }
    // A stream carries one request: it never goes back to the pool as an idle connection.
    bool isAliveIdle() const override { return false; }
    // The stream's own words come first; the session's are the fallback while it is still held.
    std::string failureReason() const override {
        if (!stream_->Reason.empty()) return stream_->Reason;
        return session_ ? session_->reason() : std::string();
    }
    std::string_view negotiatedProtocol() const override { return "h2"; }
    bool refusedUnprocessed() const override { return stream_->Refused; }
    bool protocolBroken() const override { return brokenSeen_ || (session_ && session_->protocolBroken()); }

private:
    // Reads through session_, so callers check that pointer first.
    bool terminal() const {
        return stream_->Ended || stream_->Failed || stream_->Refused || session_->dead();
    }

    // With 100 unread head bytes and 50 of body, a read of 120 takes the whole head and credits 20
    // bytes; the next read takes and credits the remaining 30, then empties the buffer. A peek
    // changes neither position nor credit.
    long take(void* buffer, std::size_t n, bool peekOnly) {
        if (!session_) return IoFailed;
        if (n == 0) return 0;
        if (stream_->available() == 0) session_->pump();
        // Kept in the connection, because the session's flag is out of reach once close has
        // dropped the pointer.
        brokenSeen_ = brokenSeen_ || session_->protocolBroken();
        const std::size_t count = std::min(n, stream_->available());
        if (count > 0) {
            std::copy_n(stream_->In.data() + stream_->ReadAt, count, static_cast<char*>(buffer));
            if (!peekOnly) {
                stream_->ReadAt += count;
                const std::size_t fromHead = std::min(count, stream_->HeadUnread);
                stream_->HeadUnread -= fromHead;
                session_->credit(*stream_, count - fromHead);
                if (stream_->ReadAt == stream_->In.size()) {
                    stream_->In.clear();
                    stream_->ReadAt = 0;
                }
            }
            return static_cast<long>(count);
        }
        // Reached only when the buffer is empty, so bytes that came before a failure are still
        // delivered. The failure is tested before Ended because streamEnded sets both on a reset,
        // and returning 0 would pass a cut answer off as complete.
        if (stream_->Refused || stream_->Failed) return IoFailed;
        if (stream_->Ended) return 0;
        // A stream that was never submitted stands in neither of the session's lists, so fail
        // could not mark it; that is made up for here.
        if (session_->dead()) {
            if (!stream_->AnyAnswer) stream_->Refused = true;
            return IoFailed;
        }
        return IoWouldBlock;
    }

    // The shared pointer keeps the session alive as long as one stream holds it. stream_ outlives
    // close, so the refusal and its reason can still be asked for.
    std::shared_ptr<H2Session> session_;
    std::shared_ptr<H2Stream> stream_;
    bool brokenSeen_ = false;
};

}  // namespace

// Nested so that these functions reach the session's private state. They return 0 even for an
// unknown stream, since another value would make nghttp2 fail the whole session.
struct H2Session::Callbacks {
    static int beginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        if (H2Stream* stream = owner(user).find(frame->hd.stream_id)) {
            stream->Fields.clear();
            stream->Status = 0;
        }
        return 0;
    }

    static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                      std::uint8_t, void* user) {
        H2Stream* stream = owner(user).find(frame->hd.stream_id);
        // Fields after the final head are trailers, for which the text already handed out has no
        // place.
        if (stream == nullptr || frame->hd.type != NGHTTP2_HEADERS || stream->FinalSeen) return 0;
        const std::string_view fieldName(reinterpret_cast<const char*>(name), nameLength);
        const std::string_view fieldValue(reinterpret_cast<const char*>(value), valueLength);
        if (fieldName == ":status") {
            int status = 0;
            // "200" builds up as 2, 20, 200.
            for (char c : fieldValue) status = status * 10 + (c - '0');
            stream->Status = status;
        } else if (!fieldName.empty() && fieldName[0] != ':') {
            stream->Fields.emplace_back(std::string(fieldName), std::string(fieldValue));
        }
        return 0;
    }

    static int frameReceived(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        H2Session& session = owner(user);
        if (frame->hd.type == NGHTTP2_GOAWAY) {
            // The client's streams have odd ids, so a last id of 5 means 1, 3 and 5 were served:
            // (5 + 1) / 2 = 3. A last id of 0 gives 0.
            session.goaway_ = true;
            // The last stream id may be the largest there is (2^31 - 1): counted wider, so it cannot wrap.
            session.served_ =
                static_cast<int>((static_cast<std::int64_t>(frame->goaway.last_stream_id) + 1) / 2);
            if (frame->goaway.error_code == NGHTTP2_PROTOCOL_ERROR) session.protocolBroken_ = true;
            // What the server will not answer is safe to ask again on another connection.
            for (auto& [id, stream] : session.streams_)
                if (id > frame->goaway.last_stream_id && !stream->AnyAnswer) stream->Refused = true;
            // Waiting requests never reached the wire, so they are refused whatever the last
            // stream id says.
            for (auto& stream : session.waiting_) stream->Refused = true;
            session.waiting_.clear();
            return 0;
        }
        if (frame->hd.type != NGHTTP2_HEADERS || (frame->hd.flags & NGHTTP2_FLAG_END_HEADERS) == 0) return 0;
        H2Stream* stream = session.find(frame->hd.stream_id);
        // Status 0 means that no :status was gathered for this block, so there is no head to
        // write.
        if (stream == nullptr || stream->FinalSeen || stream->Status == 0) return 0;
        const std::string head = http11AnswerHead(stream->Status, stream->Fields);
        stream->In += head;
        stream->HeadUnread += head.size();
        stream->AnyAnswer = true;
        // A 103 followed by a 200 puts two heads into In one after the other; only the second sets
        // FinalSeen. As body bytes follow the final head, the unread heads stay at the front,
        // which HeadUnread relies on.
        if (stream->Status >= 200) stream->FinalSeen = true;
        stream->Fields.clear();
        stream->Status = 0;
        return 0;
    }

    static int dataChunk(nghttp2_session* raw, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                         std::size_t length, void* user) {
        H2Stream* stream = owner(user).find(id);
        if (stream == nullptr || !stream->Attached) {
            // Nobody reads it: the windows get the bytes back at once.
            (void)nghttp2_session_consume(raw, id, length);
            return 0;
        }
        // Not credited yet: the bytes count against the stream's and the connection's window until
        // take or detach gives them back, so a slow reader holds the server back.
        stream->In.append(reinterpret_cast<const char*>(data), length);
        stream->AnyAnswer = true;
        return 0;
    }

    static int streamClosed(nghttp2_session*, std::int32_t id, std::uint32_t errorCode, void* user) {
        owner(user).streamEnded(id, errorCode);
        return 0;
    }

    static int frameSent(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        // This client sends a GOAWAY with an error only when the server broke the protocol.
        if (frame->hd.type == NGHTTP2_GOAWAY && frame->goaway.error_code != NGHTTP2_NO_ERROR)
            owner(user).protocolBroken_ = true;
        if (frame->hd.type == NGHTTP2_RST_STREAM && frame->rst_stream.error_code == NGHTTP2_PROTOCOL_ERROR)
            owner(user).protocolBroken_ = true;
        return 0;
    }

    // nghttp2 dropped the HEADERS frame before sending it, so the server never saw the request and
    // it counts as refused.
    static int frameNotSent(nghttp2_session*, const nghttp2_frame* frame, int, void* user) {
        if (frame->hd.type != NGHTTP2_HEADERS) return 0;
        if (H2Stream* stream = owner(user).find(frame->hd.stream_id)) {
            stream->Refused = true;
            stream->Reason = "the request could not go out on the HTTP/2 connection";
        }
        return 0;
    }
};

H2Session::H2Session(std::unique_ptr<Connection> transport) : transport_(std::move(transport)) {}

H2Session::~H2Session() {
    if (session_ != nullptr) nghttp2_session_del(session_);
    if (transport_) transport_->close();
}

std::shared_ptr<H2Session> H2Session::start(std::unique_ptr<Connection> transport) {
    // Many requests share the connection and each is a small write: Nagle's algorithm would hold
    // one back until the server acknowledged the last, and a server that delays its
    // acknowledgements would stall the stream for tens of milliseconds.
    const int on = 1;
    if (transport && transport->descriptor() >= 0)
        (void)::setsockopt(transport->descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Has to live in a shared_ptr, because openStream hands out shared_from_this. When setUp
    // fails, the transport is destroyed along with the session.
    std::shared_ptr<H2Session> session(new H2Session(std::move(transport)));
    if (!session->setUp()) return nullptr;
    return session;
}

bool H2Session::setUp() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Callbacks::beginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, Callbacks::header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Callbacks::frameReceived);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Callbacks::dataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Callbacks::streamClosed);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, Callbacks::frameSent);
    nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks, Callbacks::frameNotSent);
    nghttp2_option* options = nullptr;
    if (nghttp2_option_new(&options) != 0) {
        nghttp2_session_callbacks_del(callbacks);
        return false;
    }
    // The windows are credited as the fetches take the bytes, not as they arrive.
    nghttp2_option_set_no_auto_window_update(options, 1);
    // Until the server's SETTINGS say otherwise.
    nghttp2_option_set_peer_max_concurrent_streams(options, H2MaxStreams);
    // nghttp2 copies the callbacks and options, so both are freed right after, on success and
    // failure alike. It keeps the pointer to this session, which therefore must not move.
    const int made = nghttp2_session_client_new2(&session_, callbacks, this, options);
    nghttp2_option_del(options);
    nghttp2_session_callbacks_del(callbacks);
    if (made != 0) return false;
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, H2MaxStreams},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, H2StreamWindow},
    };
    if (nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) != 0)
        return false;
    // Stream 0 stands for the connection: the initial window size in SETTINGS applies to streams
    // alone, so the shared window has to be raised separately.
    if (nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, H2ConnectionWindow) != 0)
        return false;
    idleSince_ = tickCount();
    // Sends the client preface and SETTINGS at once. A connection that is already broken shows
    // here as dead_, and start then returns null.
    pump();
    return !dead_;
}

// Nothing goes on the wire yet, and the stream is in none of the session's lists until its request
// is complete and submit takes it.
std::unique_ptr<Connection> H2Session::openStream() {
    ++streamsOpened_;
    return std::make_unique<H2StreamConnection>(shared_from_this(), std::make_shared<H2Stream>());
}

bool H2Session::mayOpenStream() const {
    return !dead_ && !goaway_ && !protocolBroken_ && (budget_ == 0 || streamsOpened_ < budget_) &&
           nghttp2_session_check_request_allowed(session_) != 0;
}

// The smaller of the server's limit and our own. A server that names no limit may be reported with
// the largest unsigned value, so the minimum is taken before the cast to int.
int H2Session::streamLimit() const {
    const std::uint32_t allowed =
        nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
    return static_cast<int>(std::min<std::uint32_t>(allowed, H2MaxStreams));
}

// Null once the stream was closed and erased. A detached stream is still found until its close
// arrives.
H2Stream* H2Session::find(std::int32_t id) {
    const auto found = streams_.find(id);
    return found != streams_.end() ? found->second.get() : nullptr;
}

void H2Session::submit(const std::shared_ptr<H2Stream>& stream) {
    if (stream->Submitted) return;
    stream->Submitted = true;
    // Asked again here because a GOAWAY may have come between opening the stream and completing
    // its request.
    if (!mayOpenStream()) {
        stream->Refused = true;
        return;
    }
    // Submitted stays true while the stream waits, and its request text is kept for submitWaiting.
    if (active_ >= streamLimit()) {
        waiting_.push_back(stream);
        return;
    }
    const std::vector<H2Field> fields = h2RequestFields(stream->Request, "https");
    if (fields.empty()) {
        stream->Failed = true;
        stream->Reason = "the request cannot be sent over HTTP/2";
        return;
    }
    // The entries only point into fields. Without a no-copy flag nghttp2 copies names and values
    // during the submit call, so fields may go when this function returns.
    std::vector<nghttp2_nv> list;
    list.reserve(fields.size());
    for (const H2Field& field : fields) {
        list.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(field.first.data())),
                                  reinterpret_cast<std::uint8_t*>(const_cast<char*>(field.second.data())),
                                  field.first.size(), field.second.size(), NGHTTP2_NV_FLAG_NONE});
    }
    const std::int32_t id =
        nghttp2_submit_request(session_, nullptr, list.data(), list.size(), nullptr, nullptr);
    // Nothing was sent, so the request can go elsewhere. Stream ids are never reused on a
    // connection; when they run out, goaway_ is set to keep new streams off this session although
    // no GOAWAY came.
    if (id < 0) {
        stream->Refused = true;
        stream->Reason = nghttp2_strerror(id);
        goaway_ = goaway_ || id == NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE;
        return;
    }
    stream->Id = id;
    stream->Request.clear();
    stream->Request.shrink_to_fit();
    // The map and active_ change together; streamEnded undoes both.
    streams_.emplace(id, stream);
    ++active_;
}

void H2Session::submitWaiting() {
    while (!waiting_.empty() && active_ < streamLimit() && mayOpenStream()) {
        std::shared_ptr<H2Stream> next = std::move(waiting_.front());
        waiting_.pop_front();
        // submit returns at once for a stream marked Submitted, so the mark is lifted first. A
        // stream that ends up refused takes no place, and the loop goes on to the next one.
        next->Submitted = false;
        submit(next);
    }
}

void H2Session::credit(H2Stream& stream, std::size_t dataBytes) {
    if (dataBytes == 0 || dead_) return;
    // A closed stream has no window left to credit, but its bytes still weigh on the connection's
    // window; left uncredited, they would shrink it for all the other streams.
    if (stream.Ended) {
        (void)nghttp2_session_consume_connection(session_, dataBytes);
    } else {
        (void)nghttp2_session_consume(session_, stream.Id, dataBytes);
    }
    // A window credited goes out at once: a server whose window ran out waits for it.
    if (nghttp2_session_want_write(session_) != 0) flush();
}

// With 500 bytes in In, 100 taken and 50 unread head bytes, 400 are available and 350 are credited
// as body. This has to happen before the buffer and its counters are cleared.
void H2Session::detach(const std::shared_ptr<H2Stream>& stream) {
    stream->Attached = false;
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), stream), waiting_.end());
    const std::size_t unreadData = stream->available() - stream->HeadUnread;
    credit(*stream, unreadData);
    stream->In.clear();
    stream->ReadAt = 0;
    stream->HeadUnread = 0;
    // The stream keeps its place in streams_ and active_ until nghttp2 reports it closed;
    // dataChunk drops whatever still arrives for it.
    if (!dead_ && stream->Id > 0 && !stream->Ended)
        (void)nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->Id, NGHTTP2_CANCEL);
}

void H2Session::streamEnded(std::int32_t id, std::uint32_t errorCode) {
    const auto found = streams_.find(id);
    if (found == streams_.end()) return;
    H2Stream& stream = *found->second;
    // Set for every closing, good or bad. Refused or Failed, set beside it, tell a reset from a
    // complete answer.
    stream.Ended = true;
    if (errorCode == NGHTTP2_REFUSED_STREAM && !stream.AnyAnswer) {
        stream.Refused = true;
        stream.Reason = "the server refused the HTTP/2 stream";
    } else if (errorCode != NGHTTP2_NO_ERROR && !stream.Refused) {
        if (errorCode == NGHTTP2_PROTOCOL_ERROR) protocolBroken_ = true;
        // Asked again over HTTP/1.1 when nothing of the answer came yet.
        if (protocolBroken_ && !stream.AnyAnswer) {
            stream.Refused = true;
        } else {
            stream.Failed = true;
        }
        stream.Reason = "the server reset the HTTP/2 stream (" + codeWords(errorCode) + ")";
    }
    // The reference into the map ends here; the fetch's connection holds the stream by its own
    // shared pointer and can still read what is buffered.
    streams_.erase(found);
    if (--active_ == 0) idleSince_ = tickCount();
    // Runs inside an nghttp2 callback, so it only queues the next requests; the flush that follows
    // in pump writes them.
    submitWaiting();
}

void H2Session::fail(const std::string& reason) {
    // The first reason stands; later errors on the same connection are its consequences.
    if (dead_) return;
    dead_ = true;
    reason_ = reason;
    // The answer bytes decide: without one the request may be sent again, with one the fetch has a
    // cut answer. Streams that ended before keep their outcome.
    const auto cut = [&](H2Stream& stream) {
        if (stream.Ended) return;
        if (!stream.AnyAnswer) {
            stream.Refused = true;
        } else {
            stream.Failed = true;
        }
        if (stream.Reason.empty()) stream.Reason = reason;
    };
    for (auto& [id, stream] : streams_) cut(*stream);
    for (auto& stream : waiting_) cut(*stream);
    streams_.clear();
    waiting_.clear();
    active_ = 0;
    transport_->close();
}

void H2Session::flush() {
    // Frames are gathered up to one TLS record's worth and go out in one write: a request's
    // HEADERS, the WINDOW_UPDATEs and SETTINGS acknowledgements are small, and one write each
    // would cost a record and a system call apiece.
    constexpr std::size_t Gather = 16 * 1024;
    // Gathers more only when all of out_ has gone. A partly sent buffer continues at outAt_, since
    // the TLS stream must carry the bytes in order and without gaps.
    while (!dead_) {
        if (outAt_ == out_.size()) {
            out_.clear();
            outAt_ = 0;
            // The size is tested before each addition, so the last one may carry the buffer past
            // 16 KiB. The bytes are copied because nghttp2's pointer is valid only until its next
            // send call.
            while (out_.size() < Gather) {
                const std::uint8_t* data = nullptr;
                const ssize_t length = nghttp2_session_mem_send(session_, &data);
                if (length < 0) {
                    fail(std::string("HTTP/2 error: ") + nghttp2_strerror(static_cast<int>(length)));
                    return;
                }
                if (length == 0) break;
                out_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
            }
            if (out_.empty()) return;
        }
        const long sent = transport_->send(out_.data() + outAt_, out_.size() - outAt_);
        // What is left stays in out_, and waitEvents asks for writing as long as there is some.
        if (sent == IoWouldBlock) return;
        if (sent <= 0) {
            const std::string words = transport_->failureReason();
            fail(words.empty() ? "the connection broke while sending" : words);
            return;
        }
        outAt_ += static_cast<std::size_t>(sent);
    }
}

void H2Session::pump() {
    // Enough reads for a full connection window, so one pump never stops short of what came.
    constexpr int MostReads = 1024;
    if (dead_) return;
    flush();
    std::uint8_t buffer[16 * 1024];
    // Reads until the socket has no more; 1024 reads of 16 KiB come to at most 16 MiB in one call,
    // so a fast server cannot keep the caller here for ever.
    for (int i = 0; i < MostReads && !dead_; ++i) {
        const long got = transport_->receive(buffer, sizeof buffer);
        if (got == IoWouldBlock) break;
        if (got == 0) {
            fail("the server closed the HTTP/2 connection");
            return;
        }
        if (got < 0) {
            const std::string words = transport_->failureReason();
            fail(words.empty() ? "the connection broke while receiving" : words);
            return;
        }
        const ssize_t used = nghttp2_session_mem_recv(session_, buffer, static_cast<std::size_t>(got));
        // Runs the callbacks for all streams whose frames are in this block. A negative result is
        // final for the session.
        if (used < 0) {
            protocolBroken_ = true;
            fail(std::string("HTTP/2 error: ") + nghttp2_strerror(static_cast<int>(used)));
            return;
        }
        // Sends what the block called for, such as SETTINGS and PING acknowledgements or requests
        // that were waiting for a place.
        flush();
    }
    flush();
    // nghttp2 wants neither direction once the session is over, for example when the last stream
    // ended after a GOAWAY. The check on out_ lets bytes already gathered go out before the
    // connection closes.
    if (!dead_ && nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0 &&
        outAt_ == out_.size())
        fail(protocolBroken_ ? "the server broke the HTTP/2 protocol" : "the HTTP/2 connection ended");
}

int H2Session::descriptor() const { return dead_ ? -1 : transport_->descriptor(); }

short H2Session::waitEvents() const {
    if (dead_) return POLLIN;
    const bool sending = outAt_ < out_.size() || nghttp2_session_want_write(session_) != 0;
    const short transport = transport_->waitEvents(sending);
    // Reading is always asked for, even when only sending: the WINDOW_UPDATE that lets a transfer
    // go on comes in that way.
    return static_cast<short>(transport | POLLIN);
}

bool H2Session::transportPending() const { return !dead_ && transport_->hasPending(); }

}  // namespace arv
