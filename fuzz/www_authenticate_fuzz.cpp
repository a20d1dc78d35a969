// libFuzzer target: WWW-Authenticate and Proxy-Authenticate field values from outside. Whatever
// is read holds the parser's limits (at most MaxChallenges challenges of at most
// MaxChallengeParams parameters, schemes as lower-case tokens), the choice among them is one of
// the schemes offered (or Basic when none was read), and a Digest answer to the chosen challenge
// never carries a line break the field value did not have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/digest_auth.h"
#include "http/www_authenticate.h"

namespace {

bool holdsBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view field(reinterpret_cast<const char*>(data), size);
    std::vector<arv::AuthChallenge> challenges;
    arv::parseChallenges(field, challenges);
    if (challenges.size() > static_cast<std::size_t>(arv::MaxChallenges)) std::abort();
    for (const arv::AuthChallenge& challenge : challenges) {
        if (challenge.Scheme.empty()) std::abort();
        for (const char c : challenge.Scheme)
            if (c >= 'A' && c <= 'Z') std::abort();
        if (challenge.Params.size() > static_cast<std::size_t>(arv::MaxChallengeParams)) std::abort();
        if (!challenge.Token68.empty() && !challenge.Params.empty()) std::abort();
    }
    const arv::AuthChoice choice = arv::chooseChallenge(challenges);
    if (challenges.empty() && choice.Scheme != arv::AuthScheme::Basic) std::abort();
    auto offered = [&](std::string_view scheme) {
        for (const arv::AuthChallenge& challenge : challenges)
            if (challenge.Scheme == scheme) return true;
        return false;
    };
    switch (choice.Scheme) {
        case arv::AuthScheme::Basic:
            if (!challenges.empty() && !offered("basic")) std::abort();
            break;
        case arv::AuthScheme::DigestMd5:
        case arv::AuthScheme::DigestSha256: {
            if (!offered("digest") || choice.Digest.Nonce.empty()) std::abort();
            arv::AuthState state;
            state.take(choice);
            const std::string value = arv::digestAuthorization(state, "user", "password", "GET", "/");
            if (value.empty() || (holdsBreak(value) && !holdsBreak(field))) std::abort();
            if (state.NonceCount != 1) std::abort();
            break;
        }
        case arv::AuthScheme::None:
            break;
    }
    // The same text as a whole field of a header.
    const std::string header = "HTTP/1.1 401 X\r\nWWW-Authenticate: " + std::string(field) + "\r\n\r\n";
    (void)arv::headerChallenges(header, "WWW-Authenticate");
    return 0;
}
