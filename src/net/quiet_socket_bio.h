// The socket under a TLS connection, as an OpenSSL BIO whose writes never raise SIGPIPE. The
// library's own socket BIO writes with write(), which signals a process whose peer has closed;
// this one sends with MSG_NOSIGNAL, so a closed peer is a failed write with EPIPE like on a plain
// connection (net/connection.cpp), and the process's signal dispositions stay the caller's.
// Reads, retries on a non-blocking socket and every control stay the library's socket BIO's.
#pragma once

typedef struct bio_st BIO;

namespace arv {

// A BIO over socket, which it never closes; null when the library cannot make one.
[[nodiscard]] BIO* newQuietSocketBio(int socket);

}  // namespace arv
