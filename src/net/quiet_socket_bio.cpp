/*
 * Builds an OpenSSL method table that borrows create, destroy, ctrl and read from the library's
 * socket BIO and puts its own write and puts beside them, then makes BIOs from it around a
 * caller's descriptor. Both writing functions end in one send() call. When that call would block,
 * the BIO's retry flag is set, from which SSL_get_error() derives SSL_ERROR_WANT_WRITE.
 */
#include "net/quiet_socket_bio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>

namespace arv {
namespace {

int quietWrite(BIO* bio, const char* bytes, int n) {
    if (bytes == nullptr || n <= 0) return 0;
    // A send() that returns 0 leaves errno alone, so an old EAGAIN would otherwise pass for a
    // reason to retry.
    errno = 0;
    const int socket = static_cast<int>(BIO_get_fd(bio, nullptr));
    const int sent = static_cast<int>(::send(socket, bytes, static_cast<std::size_t>(n), MSG_NOSIGNAL));
    BIO_clear_retry_flags(bio);
    if (sent <= 0 && BIO_sock_should_retry(sent) != 0) BIO_set_retry_write(bio);
    return sent;
}

int quietPuts(BIO* bio, const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    return quietWrite(bio, text, n);
}

// The library's socket method with the write replaced; made once, kept for the process.
BIO_METHOD* makeQuietMethod() {
    const BIO_METHOD* socketMethod = BIO_s_socket();
    BIO_METHOD* method = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
    if (method == nullptr) return nullptr;
    const bool made = BIO_meth_set_create(method, BIO_meth_get_create(socketMethod)) == 1 &&
                      BIO_meth_set_destroy(method, BIO_meth_get_destroy(socketMethod)) == 1 &&
                      BIO_meth_set_ctrl(method, BIO_meth_get_ctrl(socketMethod)) == 1 &&
                      BIO_meth_set_read(method, BIO_meth_get_read(socketMethod)) == 1 &&
                      BIO_meth_set_write(method, quietWrite) == 1 &&
                      BIO_meth_set_puts(method, quietPuts) == 1;
    if (!made) {
        BIO_meth_free(method);
        return nullptr;
    }
    return method;
}

}  // namespace

BIO* newQuietSocketBio(int socket) {
    // Built on the first call; a null from a failed build is kept as well, so later calls then
    // return null too.
    static BIO_METHOD* const method = makeQuietMethod();
    if (method == nullptr) return nullptr;
    BIO* bio = BIO_new(method);
    if (bio == nullptr) return nullptr;
    BIO_set_fd(bio, socket, BIO_NOCLOSE);
    return bio;
}

}  // namespace arv
