// libFuzzer target: the whole fetch over a scripted connection. The input after its first byte is
// everything the server says, handed out in pieces whose size the first byte picks, through a
// Connection lent to the fetch by its pool (FetchRequest::Pool), so redirections, 401s, interim
// answers, every framing and coding and broken headers all run through stepFetch as they do on a
// socket. Every address goes through a proxy whose name never resolves, so a fetch that needs a
// new connection fails at once and nothing leaves the process.
// Besides running clean: each stepFetch moves on (a bounded number of steps for the input), a
// final result leaves no connection or buffer held, a failure names its reason, a done body is
// stored once (memory or file, memory never past its limit) and as long as its framing says (the
// declared length when there is no coding to undo, the framed payload when there is none either).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_temp_dir.h"
#include "http/connection_pool.h"
#include "http/fetch.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "net/resolver.h"
#include "url/origin.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr const char* ProxyHost = "proxy.invalid";
constexpr int ProxyPort = 3128;
constexpr std::size_t MemoryLimit = 1000;

// Knows no name: every lookup fails at once.
class NoResolver final : public arv::Resolver {
public:
    bool start(std::uint64_t, const std::string&, int) override { return false; }
    void pump() override {}
    void addWaits(arv::WaitSet&) const override {}
};

// The server's bytes, handed out piece by piece; then the server closes. Whatever is sent is taken.
class ScriptedConnection final : public arv::Connection {
public:
    ScriptedConnection(std::string_view script, std::size_t piece) : script_(script), piece_(piece) {}
    long send(const void*, std::size_t n) override { return closed_ ? arv::IoFailed : static_cast<long>(n); }
    long receive(void* buffer, std::size_t n) override {
        const long count = peek(buffer, n);
        if (count > 0) at_ += static_cast<std::size_t>(count);
        return count;
    }
    long peek(void* buffer, std::size_t n) override {
        if (closed_) return arv::IoFailed;
        const std::size_t count = std::min({n, piece_, script_.size() - at_});
        std::copy_n(script_.data() + at_, count, static_cast<char*>(buffer));
        return static_cast<long>(count);
    }
    int readable() override { return 1; }
    int writable() override { return 1; }
    void close() override { closed_ = true; }
    int descriptor() const override { return closed_ ? -1 : 1000; }
    // An idle scripted connection is as good as new: the pool hands it out again.
    bool isAliveIdle() const override { return !closed_; }

private:
    std::string_view script_;
    std::size_t piece_;
    std::size_t at_ = 0;
    bool closed_ = false;
};

std::int64_t fileSizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        arv::setResolver(std::make_unique<NoResolver>());
        return true;
    }();
    (void)ready;
    auto& dir = arv::fuzz::FuzzTempDir::instance();
    if (size < 1 || dir.path().empty()) return 0;
    const std::uint8_t options = data[0];
    static constexpr std::size_t Pieces[] = {1, 2, 3, 7, 64, 512, 4096, 70000};
    const std::size_t piece = Pieces[(options >> 2) & 7];
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string memory;
    arv::FetchRequest request;
    request.Address = "http://fuzz.test/dir/page.htm";
    request.LocalFile = dir.file("body");
    request.UseProxy = true;
    request.ProxyHost = ProxyHost;
    request.ProxyPort = ProxyPort;
    request.Http11 = true;
    if ((options & 1) != 0) {
        request.MemoryBody = &memory;
        request.MemoryBodyLimit = MemoryLimit;
    }
    if ((options & 2) != 0) {
        request.UserName = "user";
        request.Password = "secret";
    }
    arv::ConnectionPool pool;
    request.Pool = &pool;
    pool.giveBack(arv::connectionKey(arv::TransportKind::Plain, ProxyHost, ProxyPort,
                                     arv::hostPortKey("http://fuzz.test/")),
                  std::make_unique<ScriptedConnection>(script, piece));

    arv::HttpFetch fetch;
    arv::beginFetch(fetch, request, nullptr);
    int result = arv::FetchPending;
    // Every step takes at least one piece, ends an exchange or ends the fetch.
    const std::size_t mostSteps = 64 + 4 * (script.size() / piece + 1) * (arv::MaxRedirects + 2);
    std::size_t steps = 0;
    while (result == arv::FetchPending) {
        require(++steps <= mostSteps);
        result = arv::stepFetch(fetch);
    }

    require(!fetch.Established && !fetch.Block && fetch.State == arv::FetchState::Idle);
    require(!fetch.Body.fileOpen());
    switch (result) {
        case arv::FetchFailed:
            require(request.Failure.Reason != arv::FailureReason::None);
            require(!request.BodyInMemory);
            break;
        case arv::FetchNotModified:
            require(request.Status == 304);
            break;
        case arv::FetchDone: {
            require(request.Status / 100 == 2);
            std::int64_t stored = 0;
            if (request.BodyInMemory) {
                require(request.MemoryBody != nullptr && memory.size() <= MemoryLimit);
                stored = static_cast<std::int64_t>(memory.size());
            } else {
                stored = fileSizeOf(request.LocalFile);
                // A body of nothing at all may never have opened a file.
                require(stored >= 0 || fetch.Reader.Payload == 0);
                if (stored < 0) stored = 0;
            }
            const arv::AnswerDecision& answer = fetch.Answer;
            if (answer.Coding == arv::ContentCoding::Identity) {
                require(static_cast<std::uint64_t>(stored) == fetch.Reader.Payload);
                if (answer.Framing == arv::BodyFraming::Length)
                    require(fetch.Reader.Payload == answer.Length);
                if (answer.Framing == arv::BodyFraming::None) require(stored == 0);
            }
            break;
        }
        default:
            require(false);
    }
    pool.closeAll();
    ::unlink(request.LocalFile.c_str());
    return 0;
}
