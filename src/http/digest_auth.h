// Digest access authentication (RFC 7616) for the client's side: reading a Digest challenge,
// keeping its nonce and nonce count across the requests that answer it, and composing the
// Authorization (or Proxy-Authorization) value with qop=auth, or in the old form for a server
// that offers no qop. MD5 and SHA-256, each also in its "-sess" form; hashes through OpenSSL's EVP.
// Also the choice of one scheme among a server's challenges: Digest SHA-256, then Digest MD5,
// then Basic.
// Not here: reading the challenge field (http/www_authenticate.h), deciding that an answer asks
// for credentials (http/answer.cpp), writing the field (http/request.cpp appendConditions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/www_authenticate.h"

namespace arv {

enum class AuthScheme {
    None,         // no scheme this client can answer
    Basic,        // user and password in Base64
    DigestMd5,    // Digest, algorithm MD5 (the default when a challenge names none)
    DigestSha256  // Digest, algorithm SHA-256
};

struct DigestChallenge {
    std::string Realm;
    std::string Nonce;
    std::string Opaque;     // sent back as it came, when given
    std::string Algorithm;  // as the challenge wrote it ("MD5", "SHA-256-sess"), sent back alike
    bool Session = false;   // a "-sess" algorithm
    bool QopAuth = false;   // the challenge offers qop=auth (otherwise it offers no qop at all)
    bool Stale = false;     // stale=true: the nonce ran out, not the credentials
    bool UserHash = false;  // userhash=true: the user name goes hashed
};

// The challenge this client answers and how.
struct AuthChoice {
    AuthScheme Scheme = AuthScheme::None;
    DigestChallenge Digest;  // for the Digest schemes
};

// The strongest answerable challenge: Digest SHA-256, Digest MD5, then Basic. No challenge at all
// gives Basic (a bare 401 has always been answered so); challenges of other schemes only, or Digest
// ones this client cannot answer (qop=auth-int alone, an unknown algorithm), give None.
[[nodiscard]] AuthChoice chooseChallenge(const std::vector<AuthChallenge>& challenges);

// What a fetch keeps of the scheme it answers with, for the server or for the proxy.
struct AuthState {
    AuthScheme Scheme = AuthScheme::None;
    DigestChallenge Digest;
    std::uint32_t NonceCount = 0;  // requests sent with the current nonce
    int StaleAnswers = 0;          // stale=true challenges answered in this fetch

    // Takes a new choice: a new nonce starts its count afresh.
    void take(const AuthChoice& choice);
};

// The Digest field value for one request: counts the request against the nonce and draws a new
// client nonce. Empty when the hash cannot be computed.
[[nodiscard]] std::string digestAuthorization(AuthState& state, std::string_view user,
                                              std::string_view password, std::string_view method,
                                              std::string_view uri);

// The same with the client nonce and count given (the fixed examples of the tests).
[[nodiscard]] std::string digestAuthorization(const DigestChallenge& challenge, std::string_view user,
                                              std::string_view password, std::string_view method,
                                              std::string_view uri, std::uint32_t nonceCount,
                                              std::string_view clientNonce);

// The lower-case hex digest of text under the challenge's algorithm (SHA-256 or MD5).
[[nodiscard]] std::string digestHex(bool sha256, std::string_view text);

}  // namespace arv
