// Links that would end a form login's session: while an entry's login is in force, an address
// whose path or query names one of SessionEndingWords (ASCII case ignored, anywhere in a word:
// "/user/logout", "?action=SignOut", "/sign_out.php") is not followed, and the log says so.
// Used by the link judge (crawl/links/link_judgement.cpp) for an entry with a login; the other
// way a session ends, an answer clearing the login's cookie, the connection slot sees.
#pragma once

#include <array>
#include <string_view>

namespace arv {

inline constexpr std::array<std::string_view, 8> SessionEndingWords = {
    "logout", "log-out", "log_out", "logoff", "log-off", "signout", "sign-out", "sign_out"};

// Whether the absolute address's path or query names a word of SessionEndingWords.
[[nodiscard]] bool endsLoginSession(std::string_view address);

}  // namespace arv
