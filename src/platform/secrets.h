// Protected passwords: what the project and preferences files store in place of a password.
// A protected field is a marker followed by the base64 text of a random nonce and the secret-box
// ciphertext of the password, under a random 32-byte key kept in the configuration directory
// (file mode 0600, made on first use). The key itself is never logged or shown.
// It does not ask for or check passwords. Called by the project and preferences files; the
// editors ask `canProtectPassword` before they accept a password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arv {

// The most bytes a stored field may hold (the preferences reader accepts at most 253).
inline constexpr int ProtectedFieldMax = 253;
// Begins every protected field.
inline constexpr std::string_view ProtectedMarker = "$arv1$";

// The longest password whose protected form fits ProtectedFieldMax.
int maxProtectablePasswordLength();
// True when the password is short enough to be protected (the key is not looked at).
bool canProtectPassword(std::string_view password);

// The field to store. An empty password gives an empty field. Nullopt when the password is too
// long, or the key cannot be read or made: the caller must not store the password at all then.
[[nodiscard]] std::optional<std::string> protectPassword(std::string_view password);

// The password a stored field stands for. A field without the marker, or one that does not
// decrypt with the key (or without a key), is taken as the password itself.
std::string unprotectPassword(std::string_view field);

// The key file's name inside the configuration directory.
inline constexpr std::string_view SecretKeyFileName = "password.key";

}  // namespace arv
