// The user's .netrc ($NETRC, or .netrc in the home directory): "machine NAME login USER password
// PASS" entries and one "default" entry, tokens separated by blanks and line ends, "macdef"
// bodies skipped to their blank line, a token quoted with '"' when it holds blanks. A file that
// the group or others may read or write is refused, as a password in it would be shared; the
// refusal says so. Passwords read here are never shown: the words of a failure name the file only.
// Used by the front ends, which hand the logins to the crawl through the preferences (run-time).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arv {

struct NetrcLogin {
    bool operator==(const NetrcLogin&) const = default;

    std::string Machine;  // empty: the default entry
    std::string UserName;
    std::string Password;
};

struct NetrcLogins {
    std::vector<NetrcLogin> Entries;  // in the file's order

    bool operator==(const NetrcLogins&) const = default;
};

enum class NetrcStatus {
    Missing,     // no file: no logins
    Loaded,      // read
    Refused,     // others may read it: not used
    Unreadable,  // it exists but cannot be read
};

struct NetrcLoad {
    NetrcStatus Status = NetrcStatus::Missing;
    NetrcLogins Logins;
    std::string Words;  // for Refused and Unreadable: why, naming the file
};

// $NETRC when set and not empty, otherwise $HOME/.netrc; empty when neither is known.
std::string netrcPath();

// Reads the file at path.
[[nodiscard]] NetrcLoad loadNetrc(const std::string& path);

// The logins of a .netrc text.
[[nodiscard]] NetrcLogins parseNetrc(std::string_view text);

// The login for host (ASCII case ignored): its machine entry, else the default one. False, the
// outputs untouched, when there is none or it gives no user name.
bool netrcLogin(const NetrcLogins& logins, std::string_view host, std::string& userName,
                std::string& password);

}  // namespace arv
