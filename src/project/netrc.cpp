/*
 * Finds the user's netrc file, checks its type and mode, and turns its text into a list of logins
 * searched by host. loadNetrc checks and reads the file, then hands the bytes to parseNetrc, which
 * walks them with one Tokens cursor. An entry with an empty Machine stands for the default, in the
 * parser and in netrcLogin alike.
 */
#include "project/netrc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/strings.h"

namespace arv {
namespace {

// Reading stops once this many bytes are held; what follows in a longer file is not parsed.
constexpr std::size_t NetrcSizeMax = 1 << 20;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Hands out the file's tokens; "macdef" bodies are skipped by the caller through skipMacro.
struct Tokens {
    std::string_view text;
    std::size_t at = 0;

    bool next(std::string& token) {
        token.clear();
        while (at < text.size() && blank(text[at])) ++at;
        if (at >= text.size()) return false;
        // Within quotes a backslash keeps the next character as it is, so "a\"b c" gives a"b c. A
        // pair of quotes with nothing inside is an empty token and still answers true.
        if (text[at] == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                token += text[at++];
            }
            ++at;  // the closing quote
            return true;
        }
        while (at < text.size() && !blank(text[at])) token += text[at++];
        return true;
    }
    // A macro runs to the first empty line.
    void skipMacro() {
        // The search starts just after the macro's name, so a blank line right there ends an empty
        // body. Without one, the rest of the text is skipped.
        const std::size_t end = text.find("\n\n", at);
        at = end == std::string_view::npos ? text.size() : end + 2;
    }
};

}  // namespace

std::string netrcPath() {
    if (const char* given = std::getenv("NETRC"); given != nullptr && *given != '\0') return given;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/.netrc";
    return {};
}

NetrcLogins parseNetrc(std::string_view text) {
    NetrcLogins logins;
    Tokens tokens{text};
    std::string token;
    NetrcLogin* current = nullptr;
    while (tokens.next(token)) {
        if (token == "machine" || token == "default") {
            NetrcLogin login;
            if (token == "machine" && !tokens.next(login.Machine)) break;
            logins.Entries.push_back(std::move(login));
            // Taken anew after each push_back, which may move the entries and leave the older
            // pointer dangling.
            current = &logins.Entries.back();
        } else if (token == "login" || token == "password" || token == "account") {
            std::string value;
            // The value is consumed even when it is then dropped, as for account, so that a value
            // spelled "machine" is not taken for a keyword.
            if (!tokens.next(value)) break;
            if (current == nullptr) continue;  // before any machine: belongs to none
            if (token == "login") current->UserName = std::move(value);
            if (token == "password") current->Password = std::move(value);
        } else if (token == "macdef") {
            (void)tokens.next(token);  // its name
            tokens.skipMacro();
        }
    }
    return logins;
}

NetrcLoad loadNetrc(const std::string& path) {
    NetrcLoad load;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is no failure: load keeps its initial Missing status and empty Words.
        if (errno == ENOENT) return load;
        load.Status = NetrcStatus::Unreadable;
        load.Words = "cannot read " + path + " (" + std::strerror(errno) + ")";
        return load;
    }
    struct stat info {};
    // fstat examines the open file, so the checks and the reads concern the same one even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        load.Status = NetrcStatus::Unreadable;
        load.Words = path + " is not a regular file; it is not used";
        return load;
    }
    // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0 and passes.
    if ((info.st_mode & 077) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        load.Status = NetrcStatus::Refused;
        load.Words = path + " may be read by others (mode " + mode +
                     "); it is not used. Make it private with: chmod 600 " + path;
        return load;
    }
    std::string bytes;
    char block[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, block, sizeof block)) > 0 && bytes.size() < NetrcSizeMax)
        bytes.append(block, static_cast<std::size_t>(n));
    // Kept for the message below, since close may change errno.
    const int error = errno;
    ::close(fd);
    if (n < 0) {
        load.Status = NetrcStatus::Unreadable;
        load.Words = "cannot read " + path + " (" + std::strerror(error) + ")";
        return load;
    }
    load.Status = NetrcStatus::Loaded;
    load.Logins = parseNetrc(bytes);
    return load;
}

bool netrcLogin(const NetrcLogins& logins, std::string_view host, std::string& userName,
                std::string& password) {
    // The first matching machine entry wins, even when it stands after a default one, which is
    // only held as a fallback.
    const NetrcLogin* found = nullptr;
    for (const NetrcLogin& login : logins.Entries) {
        if (!login.Machine.empty() && equalNoCase(login.Machine, host)) {
            found = &login;
            break;
        }
        if (login.Machine.empty() && found == nullptr) found = &login;
    }
    // A matching machine entry without a user name answers false; the default is not tried in its
    // place.
    if (found == nullptr || found->UserName.empty()) return false;
    userName = found->UserName;
    password = found->Password;
    return true;
}

}  // namespace arv
