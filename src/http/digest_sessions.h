// The Digest nonces a crawl keeps between its fetches: once a server's challenge has been answered,
// the next fetch from the same origin (its protection space, "scheme://host:port") with the same
// user sends its Authorization at once, on the server's nonce with the nonce count going on, so
// that each address behind Digest does not cost a 401 first. A 401 to such a first request is
// taken as a new challenge (a stale=true one brings the nonce that replaces the kept one). Shared
// by the crawl's fetches (http/fetch.cpp), one event loop, no locking. Secrets are not kept here:
// the password stays in the fetch request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/digest_auth.h"

namespace arv {

class DigestSessions {
public:
    // The state a fetch of address by user begins with: the kept challenge with its count. None
    // when no Digest answer is kept for the origin and user.
    [[nodiscard]] std::optional<AuthState> startFor(std::string_view address, std::string_view user) const;
    // Before a fetch answers with its state: a count other fetches took further on the same nonce
    // goes on from theirs, so that no count is sent twice.
    void catchUp(std::string_view address, std::string_view user, AuthState& state) const;
    // After a fetch answered with a Digest state: kept for the origin and user (a new nonce in
    // place of the old one, the higher count of the same).
    void note(std::string_view address, std::string_view user, const AuthState& state);
    // The origin's kept answer is dropped (its credentials were refused).
    void forget(std::string_view address, std::string_view user);

private:
    struct Space {
        std::string origin;
        std::string user;
        AuthState state;
    };
    const Space* find(std::string_view address, std::string_view user) const;
    std::vector<Space> spaces_;
};

[[nodiscard]] bool isDigestScheme(AuthScheme scheme);

}  // namespace arv
