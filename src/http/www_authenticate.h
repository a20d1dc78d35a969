// The challenges of a WWW-Authenticate or Proxy-Authenticate field (RFC 9110 section 11.6.1): one
// field may hold several, each a scheme followed by a token68 or by name=value parameters whose
// values are tokens or quoted strings; the comma between two parameters and the one between two
// challenges look alike, so a parameter is told by the "=" after its name. Pure and bounded: a
// field that cannot be read gives the challenges read before the damage.
// Not here: choosing among them and answering one (http/answer.cpp, http/digest_auth.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arv {

// The most challenges taken from one answer, and parameters from one challenge.
inline constexpr int MaxChallenges = 16;
inline constexpr int MaxChallengeParams = 32;

struct AuthChallenge {
    std::string Scheme;   // in lower case: "basic", "digest"
    std::string Token68;  // the challenge's token68, when it has one instead of parameters
    // The parameters in order: names in lower case, values with their quoting undone.
    std::vector<std::pair<std::string, std::string>> Params;

    // The first parameter of that name (ASCII case ignored), nullopt when absent.
    [[nodiscard]] std::optional<std::string> param(std::string_view name) const;
};

// Appends the challenges of one field value to out, at most MaxChallenges in all.
void parseChallenges(std::string_view fieldValue, std::vector<AuthChallenge>& out);

// Every challenge of every field named fieldName ("WWW-Authenticate", "Proxy-Authenticate") in a
// whole response header.
[[nodiscard]] std::vector<AuthChallenge> headerChallenges(std::string_view header,
                                                          std::string_view fieldName);

}  // namespace arv
