/*
 * Turns a password into a storable text field and back with libsodium's secret box. Protecting
 * checks the length first, then loads the key, making one if none exists, encrypts under a fresh
 * random nonce and writes the result as base64 behind the marker. Unprotecting goes the same way
 * backwards and hands out the field unchanged as soon as a step fails. Both directions share no
 * state but the key file, which is read again whenever a key is needed.
 */
#include "platform/secrets.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/config_directory.h"
#include "support/file_modes.h"
#include "support/paths.h"
#include "support/regular_file.h"

namespace arv {

namespace {

constexpr std::size_t KeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t NonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t MacSize = crypto_secretbox_MACBYTES;
constexpr int Base64Variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;

static_assert(KeySize == 32);

// Wipes the key when it goes out of scope.
struct Key {
    std::array<unsigned char, KeySize> bytes{};
    // sodium_memzero is used because a compiler may drop a plain memset on an object whose life is
    // ending.
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

// sodium_init answers 0 the first time, 1 when it was already done and a negative value on
// failure.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::size_t encodedLength(std::size_t passwordLength) {
    // Base64 without padding (sodium_base64_ENCODED_LEN counts a terminator).
    return sodium_base64_ENCODED_LEN(NonceSize + MacSize + passwordLength, Base64Variant) - 1;
}

bool readAll(int fd, unsigned char* target, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, target + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file ended before n bytes came, which leaves no usable key.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

enum class KeyRead { Loaded, Missing, Refused };

// Only a regular file of exactly the key's size, owned by the user and closed to everyone else,
// is taken as the key; anything else is refused, never replaced.
KeyRead readKey(const std::string& path, Key& key) {
    const int fd = openRegularFile(path, O_NOFOLLOW).fd;
    // Missing is kept apart from Refused because it is the one answer on which loadKey makes a
    // key.
    if (fd < 0) return errno == ENOENT ? KeyRead::Missing : KeyRead::Refused;
    // The open descriptor is examined, not the path, so the file checked is the file read.
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
              (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(KeySize);
    ok = ok && readAll(fd, key.bytes.data(), KeySize);
    ::close(fd);
    return ok ? KeyRead::Loaded : KeyRead::Refused;
}

// A new random key, written beside the final name and linked into place, so that a crash never
// leaves a partial key and two programs making one at once agree on the winner's.
bool makeKey(const std::string& path) {
    Key key;
    randombytes_buf(key.bytes.data(), KeySize);
    std::string temporary = path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, PrivateFileBits) == 0 && writeAllBytes(fd, key.bytes.data(), KeySize) &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // EEXIST counts as success: another program's key took the name first, and loadKey reads
    // whichever key is there.
    bool linked = ok && (::link(name.data(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(name.data());
    return linked;
}

bool loadKey(Key& key, bool create) {
    if (!sodiumReady()) return false;
    std::string path = configFilePath(SecretKeyFileName);
    KeyRead result = readKey(path, key);
    if (result == KeyRead::Loaded) return true;
    if (result == KeyRead::Refused || !create) return false;
    if (!ensureConfigDirectory() || !makeKey(path)) return false;
    return readKey(path, key) == KeyRead::Loaded;
}

}  // namespace

// With a 24-byte nonce and a 16-byte tag the answer is 145: 185 bytes make 247 characters, and 6
// for the marker give 253; one byte more would give 254.
int maxProtectablePasswordLength() {
    int n = 0;
    while (ProtectedMarker.size() + encodedLength(static_cast<std::size_t>(n) + 1) <=
           static_cast<std::size_t>(ProtectedFieldMax)) {
        ++n;
    }
    return n;
}

bool canProtectPassword(std::string_view password) {
    return static_cast<int>(password.size()) <= maxProtectablePasswordLength();
}

std::optional<std::string> protectPassword(std::string_view password) {
    if (password.empty()) return std::string();
    if (!canProtectPassword(password)) return std::nullopt;
    Key key;
    if (!loadKey(key, true)) return std::nullopt;

    // Layout: nonce, then tag, then ciphertext. A 5-byte password fills 45 bytes, or 60 characters
    // of base64.
    std::vector<unsigned char> box(NonceSize + MacSize + password.size());
    randombytes_buf(box.data(), NonceSize);
    crypto_secretbox_easy(box.data() + NonceSize, reinterpret_cast<const unsigned char*>(password.data()),
                          password.size(), box.data(), key.bytes.data());

    std::vector<char> encoded(sodium_base64_ENCODED_LEN(box.size(), Base64Variant));
    sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), Base64Variant);
    std::string field(ProtectedMarker);
    field += encoded.data();
    sodium_memzero(box.data(), box.size());
    return field;
}

std::string unprotectPassword(std::string_view field) {
    std::string original(field);
    if (field.size() <= ProtectedMarker.size() ||
        field.substr(0, ProtectedMarker.size()) != ProtectedMarker) {
        return original;
    }
    std::string_view encoded = field.substr(ProtectedMarker.size());
    std::vector<unsigned char> box(encoded.size());
    std::size_t boxLength = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at a foreign character without reporting an error,
    // so end must be compared too. The minimum length keeps the subtraction below from wrapping.
    if (!sodiumReady() ||
        sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &boxLength, &end,
                          Base64Variant) != 0 ||
        end != encoded.data() + encoded.size() || boxLength < NonceSize + MacSize) {
        return original;
    }
    Key key;
    // No key is made here, since a new one could not open an old field.
    if (!loadKey(key, false)) return original;
    std::string password(boxLength - NonceSize - MacSize, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()), box.data() + NonceSize,
                                   boxLength - NonceSize, box.data(), key.bytes.data()) != 0) {
        return original;
    }
    return password;
}

}  // namespace arv
