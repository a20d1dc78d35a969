// The value of a Chromium cookie as its Linux store keeps it: clear text in `value`, or
// `encrypted_value` tagged "v10" (the fixed password "peanuts", used without a keyring) or "v11"
// (the keyring's password). Either key is PBKDF2-HMAC-SHA1 of the password with salt "saltysalt",
// one iteration, 16 bytes; the cipher AES-128-CBC with an IV of 16 spaces and PKCS#7 padding. From
// database version 24 on, the clear text begins with SHA-256 of the cookie's host_key, which is
// checked and stripped. Plain functions over bytes, no database.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

using ChromiumKey = std::array<unsigned char, 16>;

// The key Chromium derives from a password.
ChromiumKey chromiumKey(std::string_view password);

// The same cipher the other way: what Chromium would store for value (tag included).
std::string encryptChromiumValue(std::string_view value, const ChromiumKey& key, std::string_view tag,
                                 std::string_view hostKey, bool hostHashPrefix);

enum class ChromiumValueKind { Clear, Fixed, Keyring, Unknown };
// Which key an encrypted_value needs, by its tag.
ChromiumValueKind chromiumValueKind(std::string_view encrypted);

// The clear value of encrypted (tag included) under key; none when it does not decrypt, its host
// hash does not match hostKey, or it is no text a cookie may hold.
std::optional<std::string> decryptChromiumValue(std::string_view encrypted, const ChromiumKey& key,
                                                std::string_view hostKey, bool hostHashPrefix);

}  // namespace arv
