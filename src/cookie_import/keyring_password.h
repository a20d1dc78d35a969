// The password Chromium keeps in the desktop's keyring for its "v11" cookie values, asked of
// libsecret (schema chrome_libsecret_os_crypt_password_v2, attribute application = chromium, then
// chrome). libsecret is opened at run time, so the program needs it only to read such values.
#pragma once

#include <optional>
#include <string>

namespace arv {

struct KeyringAnswer {
    std::optional<std::string> password;
    std::string why;  // without a password: why none came
};

KeyringAnswer chromiumKeyringPassword();

}  // namespace arv
