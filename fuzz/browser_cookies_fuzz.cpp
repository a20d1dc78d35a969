// libFuzzer target: what the browser cookie import reads beside SQLite's rows. The first byte
// picks the reader: Firefox's profiles.ini and installs.ini (the rest split at its first NUL),
// whose profiles each name a folder and at most one is the default, and whose choice of the
// default is either a profile or an error naming them; or a Chromium encrypted_value (the rest
// split at its first NUL into host_key and value), whose decrypted text, when there is one, holds
// no control octet and encrypts back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cookie_import/browser_profiles.h"
#include "cookie_import/chromium_value.h"

namespace {

void profiles(std::string_view profilesIni, std::string_view installsIni) {
    const auto found = arv::firefoxProfiles(profilesIni, installsIni, "/root-of-profiles");
    std::size_t defaults = 0;
    for (const arv::BrowserProfile& profile : found) {
        if (profile.folder.empty() || profile.name.empty()) std::abort();
        defaults += profile.isDefault ? 1 : 0;
    }
    if (defaults > 1) std::abort();
    const arv::ProfileChoice choice = arv::chooseProfile(arv::Browser::Firefox, found, "");
    if (choice.profile.has_value() == !choice.error.empty()) std::abort();
    if (!found.empty() && !choice.profile && choice.error.find(found.front().name) == std::string::npos)
        std::abort();
}

void value(std::string_view hostKey, std::string_view encrypted, bool hashed) {
    static const arv::ChromiumKey key = arv::chromiumKey("peanuts");
    const std::optional<std::string> plain = arv::decryptChromiumValue(encrypted, key, hostKey, hashed);
    if (!plain) return;
    for (char c : *plain)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    if (arv::encryptChromiumValue(*plain, key, encrypted.substr(0, 3), hostKey, hashed) != encrypted)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t nul = input.find('\0');
    const std::string_view first = input.substr(0, nul);
    const std::string_view second =
        nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
    switch (data[0] % 3) {
        case 0:
            profiles(first, second);
            break;
        case 1:
            value(first, second, false);
            break;
        default:
            value(first, second, true);
            break;
    }
    return 0;
}
