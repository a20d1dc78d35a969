// libFuzzer target: the encrypted transport's handshake and first reads when the server's bytes
// are anything at all. The input is what the server sends, followed by its close; the client must
// end in a failure with a reason, or in an established connection whose reads end, within a
// bounded number of steps, never crashing and never waiting.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/connection.h"
#include "net/tls_connection.h"
#include "net/tls_context.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t InputMax = 64 * 1024;
constexpr int StepsMax = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Unchecked, so that the bytes reach past the certificate into the rest of the handshake.
    static const bool configured = [] {
        arv::TlsSettings settings;
        settings.CheckCertificate = false;
        arv::setTlsSettings(settings);
        return true;
    }();
    (void)configured;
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

    std::unique_ptr<arv::Connection> connection = arv::makeTlsConnection(ends[0], "fuzz.example", 443);
    int state = arv::HandshakePending;
    for (int step = 0; step < StepsMax && state == arv::HandshakePending; ++step)
        state = connection->handshake();
    if (state == arv::HandshakeFailed) require(!connection->failureReason().empty());
    if (state == arv::HandshakeDone) {
        char block[4096];
        for (int step = 0; step < StepsMax; ++step) {
            const long peeked = connection->peek(block, sizeof block);
            const long n = connection->receive(block, sizeof block);
            require(peeked <= static_cast<long>(sizeof block) && n <= static_cast<long>(sizeof block));
            if (n == 0 || n == arv::IoFailed) break;
        }
    }
    connection->close();
    require(connection->descriptor() == -1);
    ::close(ends[1]);
    return 0;
}
