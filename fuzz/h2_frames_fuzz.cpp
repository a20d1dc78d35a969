// libFuzzer target: the HTTP/2 session's frame path when the server's bytes are anything at all.
// The input is what the server sends after the connection preface, then its close; three
// requests are open on the session. Every stream must end refused, failed, or with an answer that
// begins as an HTTP/1.1 head, within a bounded number of steps, never crashing and never waiting;
// a refused stream has delivered no answer byte.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "http/h2_session.h"
#include "net/connection.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t InputMax = 64 * 1024;
constexpr int StepsMax = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    const int buffer = static_cast<int>(2 * InputMax);
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const std::size_t length = std::min(size, InputMax);
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::send(ends[1], data + written, length - written, MSG_NOSIGNAL);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(ends[1], SHUT_WR);
    {
        std::shared_ptr<arv::H2Session> session = arv::H2Session::start(arv::makePlainConnection(ends[0]));
        if (session) {
            std::vector<std::unique_ptr<arv::Connection>> streams;
            for (const char* path : {"/", "/a", "/b"}) {
                std::unique_ptr<arv::Connection> stream = session->openStream();
                const std::string request =
                    std::string("GET ") + path + " HTTP/1.1\r\nHost: fuzz.example\r\nAccept: */*\r\n\r\n";
                (void)stream->send(request.data(), request.size());
                streams.push_back(std::move(stream));
            }
            for (auto& stream : streams) {
                std::string answer;
                char block[4096];
                long got = 0;
                for (int step = 0; step < StepsMax; ++step) {
                    got = stream->receive(block, sizeof block);
                    if (got > 0) answer.append(block, static_cast<std::size_t>(got));
                    if (got == 0 || got == arv::IoFailed) break;
                }
                // The peer has closed: nothing may stay pending for ever.
                require(got == 0 || got == arv::IoFailed);
                if (!answer.empty()) require(answer.rfind("HTTP/1.1 ", 0) == 0);
                if (stream->refusedUnprocessed()) require(answer.empty());
                stream->close();
            }
        } else {
            ::close(ends[0]);
        }
    }
    ::close(ends[1]);
    return 0;
}
