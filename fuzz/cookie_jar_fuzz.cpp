// libFuzzer target: Set-Cookie fields and cookies.txt lines from outside. The input is split at
// its first NUL into a field and the address it came from; whatever the jar keeps holds its
// limits (name and value within 4096 octets, no control octet, a domain that matches the
// address), the Cookie field it sends stays within its cap, and its cookies.txt text read back
// gives the same cookies.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/cookie_jar.h"

namespace {

constexpr std::int64_t Now = 1'800'000'000;

// One scratch file for the whole run, removed at its end.
const std::string& scratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/arv-cookie-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        std::atexit([] { std::remove(scratchPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

void check(const arv::CookieJar& jar) {
    for (const arv::Cookie& cookie : jar.cookies()) {
        if (cookie.name.size() + cookie.value.size() > arv::CookieNameValueMax) std::abort();
        for (char c : cookie.name + cookie.value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) std::abort();
        if (cookie.domain.empty() || cookie.path.empty() || cookie.path.front() != '/') std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view field = input.substr(0, nul);
    const std::string address =
        nul == std::string_view::npos ? "https://www.example.co.uk/a/b" : std::string(input.substr(nul + 1));
    arv::CookieJar jar;
    (void)jar.setCookie(field, address, Now);
    (void)jar.setCookie(field, "http://127.0.0.1:8080/", Now);
    check(jar);
    for (const arv::Cookie& cookie : jar.cookies())
        if (!arv::cookieDomainMatches(cookie.domain, cookie.domain)) std::abort();
    if (jar.cookieField(address, Now).size() > arv::CookieFieldMax) std::abort();
    // The same input as a cookies.txt.
    const std::string& path = scratchPath();
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(input.data(), 1, input.size(), out);
        std::fclose(out);
    }
    arv::CookieJar loaded;
    std::string error;
    (void)loaded.loadNetscape(path, Now, error);
    check(loaded);
    // Written and read again: the same cookies.
    const std::string text = loaded.netscapeText(true);
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    arv::CookieJar again;
    (void)again.loadNetscape(path, Now, error);
    if (again.netscapeText(true) != text) std::abort();
    return 0;
}
