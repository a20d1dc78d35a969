/*
 * Picks the strongest challenge that can be answered and builds the Authorization value for a
 * Digest one. chooseChallenge turns the parsed challenges into an AuthChoice, AuthState::take
 * stores it, and the digestAuthorization that takes the state adds a fresh client nonce and the
 * next count before calling the one that does the computing. That one depends on its arguments
 * alone, so the same input gives the same value. Failures come back as an empty string.
 */
#include "http/digest_auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

#include "support/strings.h"

namespace arv {
namespace {

// The algorithm a challenge names: SHA-256 or MD5, "-sess" or not; nullopt for any other.
struct Algorithm {
    bool Sha256 = false;
    bool Session = false;
};

std::optional<Algorithm> readAlgorithm(std::string_view name) {
    // A challenge without an algorithm means MD5, and arrives here as an empty name.
    if (name.empty() || equalNoCase(name, "MD5")) return Algorithm{false, false};
    if (equalNoCase(name, "MD5-sess")) return Algorithm{false, true};
    if (equalNoCase(name, "SHA-256")) return Algorithm{true, false};
    if (equalNoCase(name, "SHA-256-sess")) return Algorithm{true, true};
    return std::nullopt;
}

// Whether a comma-separated qop list offers "auth".
bool offersAuth(std::string_view list) {
    std::size_t from = 0;
    // In "auth-int,auth" the first element ends at 8 and the second at 13, the end of the list;
    // from then becomes 14 and stops the loop. Whole elements are compared, so "auth-int" does not
    // count as "auth".
    while (from <= list.size()) {
        std::size_t comma = list.find(',', from);
        if (comma == std::string_view::npos) comma = list.size();
        if (equalNoCase(trimBlanks(TrimMode::Both, list.substr(from, comma - from)), "auth")) return true;
        from = comma + 1;
    }
    return false;
}

// A quoted-string's content: quotes and backslashes escaped.
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string clientNonce() {
    unsigned char bytes[16];
    // Without random bytes the nonce is empty, and the caller gives up rather than send a
    // predictable one.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += Hex[b >> 4];
        out += Hex[b & 15];
    }
    return out;
}

}  // namespace

// Lower-case hex, 64 characters for SHA-256 and 32 for MD5; the case matters because these digits
// are themselves hashed again. Empty when OpenSSL cannot compute the digest.
std::string digestHex(bool sha256, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, sha256 ? EVP_sha256() : EVP_md5(), nullptr) !=
        1)
        return {};
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += Hex[digest[i] >> 4];
        out += Hex[digest[i] & 15];
    }
    return out;
}

// An empty list gives Basic, but a list in which nothing can be answered gives None. Scheme names
// are compared as lower case, so the parser must deliver them so.
AuthChoice chooseChallenge(const std::vector<AuthChallenge>& challenges) {
    AuthChoice best;
    if (challenges.empty()) {
        best.Scheme = AuthScheme::Basic;
        return best;
    }
    auto rank = [](AuthScheme scheme) {
        switch (scheme) {
            case AuthScheme::DigestSha256:
                return 3;
            case AuthScheme::DigestMd5:
                return 2;
            case AuthScheme::Basic:
                return 1;
            case AuthScheme::None:
                break;
        }
        return 0;
    };
    for (const AuthChallenge& challenge : challenges) {
        AuthChoice choice;
        if (challenge.Scheme == "basic") {
            choice.Scheme = AuthScheme::Basic;
        } else if (challenge.Scheme == "digest") {
            DigestChallenge& digest = choice.Digest;
            digest.Nonce = challenge.param("nonce").value_or("");
            // Passes over this challenge alone; a later one may still be usable.
            if (digest.Nonce.empty()) continue;
            digest.Algorithm = challenge.param("algorithm").value_or("");
            const std::optional<Algorithm> algorithm = readAlgorithm(digest.Algorithm);
            if (!algorithm) continue;
            // A missing qop and one without "auth" differ: the first selects the older response
            // without count and client nonce, the second cannot be answered.
            const std::optional<std::string> qop = challenge.param("qop");
            digest.QopAuth = qop && offersAuth(*qop);
            if (qop && !digest.QopAuth) continue;  // auth-int alone
            digest.Realm = challenge.param("realm").value_or("");
            digest.Opaque = challenge.param("opaque").value_or("");
            digest.Session = algorithm->Session;
            digest.Stale = equalNoCase(challenge.param("stale").value_or(""), "true");
            digest.UserHash = equalNoCase(challenge.param("userhash").value_or(""), "true");
            choice.Scheme = algorithm->Sha256 ? AuthScheme::DigestSha256 : AuthScheme::DigestMd5;
        }
        // Strictly greater, so the first of equal challenges stays, and an unknown scheme, ranked
        // 0, never replaces the initial None.
        if (rank(choice.Scheme) > rank(best.Scheme)) best = std::move(choice);
    }
    return best;
}

void AuthState::take(const AuthChoice& choice) {
    // The count belongs to one nonce: it starts over with a new one and runs on while the nonce
    // stays, since a server may take a repeated count for a replay.
    if (choice.Scheme != Scheme || choice.Digest.Nonce != Digest.Nonce) NonceCount = 0;
    if (choice.Digest.Stale) ++StaleAnswers;
    Scheme = choice.Scheme;
    Digest = choice.Digest;
}

// Hashes the credentials, then the method and uri, then both results with the nonce. The uri must
// be the one on the request line, as the server computes the same hash. Values are hashed as they
// are; quote() is applied only to what is written into the field.
std::string digestAuthorization(const DigestChallenge& challenge, std::string_view user,
                                std::string_view password, std::string_view method, std::string_view uri,
                                std::uint32_t nonceCount, std::string_view clientNonce) {
    const std::optional<Algorithm> algorithm = readAlgorithm(challenge.Algorithm);
    if (!algorithm) return {};
    const bool sha = algorithm->Sha256;
    auto join = [](std::initializer_list<std::string_view> parts) {
        std::string out;
        for (const std::string_view part : parts) {
            if (!out.empty()) out += ':';
            out.append(part);
        }
        return out;
    };
    std::string ha1 = digestHex(sha, join({user, challenge.Realm, password}));
    // The session form binds the first hash to both nonces.
    if (algorithm->Session) ha1 = digestHex(sha, join({ha1, challenge.Nonce, clientNonce}));
    const std::string ha2 = digestHex(sha, join({method, uri}));
    // Eight hex digits and the terminator: a count of 1 becomes "00000001", and the same text is
    // both hashed and sent.
    char count[9];
    std::snprintf(count, sizeof count, "%08x", nonceCount);
    const std::string response =
        challenge.QopAuth ? digestHex(sha, join({ha1, challenge.Nonce, count, clientNonce, "auth", ha2}))
                          : digestHex(sha, join({ha1, challenge.Nonce, ha2}));
    if (ha1.empty() || ha2.empty() || response.empty()) return {};

    // Only the name shown in the field is hashed; the first hash above still uses the plain one.
    const std::string userField =
        challenge.UserHash ? digestHex(sha, join({user, challenge.Realm})) : std::string(user);
    std::string value = "Digest username=" + quote(userField) + ", realm=" + quote(challenge.Realm) +
                        ", nonce=" + quote(challenge.Nonce) + ", uri=" + quote(uri);
    // Repeated in the challenge's own spelling, and left out when the challenge named none.
    if (!challenge.Algorithm.empty()) value += ", algorithm=" + challenge.Algorithm;
    value += ", response=" + quote(response);
    if (!challenge.Opaque.empty()) value += ", opaque=" + quote(challenge.Opaque);
    if (challenge.QopAuth) value += ", qop=auth, nc=" + std::string(count) + ", cnonce=" + quote(clientNonce);
    if (challenge.UserHash) value += ", userhash=true";
    return value;
}

std::string digestAuthorization(AuthState& state, std::string_view user, std::string_view password,
                                std::string_view method, std::string_view uri) {
    const std::string cnonce = clientNonce();
    if (cnonce.empty()) return {};
    // Raised before use, so the first request with a nonce carries 1, and only once a client nonce
    // exists, so a failure there uses up no number.
    ++state.NonceCount;
    return digestAuthorization(state.Digest, user, password, method, uri, state.NonceCount, cnonce);
}

}  // namespace arv
