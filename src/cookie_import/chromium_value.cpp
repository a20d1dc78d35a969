#include "cookie_import/chromium_value.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace arv {

namespace {

constexpr std::string_view Salt = "saltysalt";
constexpr std::size_t TagSize = 3;
constexpr std::size_t HostHashSize = 32;
const unsigned char Iv[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<std::string> run(std::string_view input, const ChromiumKey& key, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), Iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    std::string out(input.size() + 32, '\0');
    int written = 0;
    int last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

std::string hostHash(std::string_view hostKey) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(hostKey.data()), hostKey.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

ChromiumKey chromiumKey(std::string_view password) {
    ChromiumKey key{};
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(Salt.data()), static_cast<int>(Salt.size()),
                           1, static_cast<int>(key.size()), key.data());
    return key;
}

std::string encryptChromiumValue(std::string_view value, const ChromiumKey& key, std::string_view tag,
                                 std::string_view hostKey, bool hostHashPrefix) {
    const std::string plain = (hostHashPrefix ? hostHash(hostKey) : std::string()) + std::string(value);
    return std::string(tag) + run(plain, key, true).value_or(std::string());
}

ChromiumValueKind chromiumValueKind(std::string_view encrypted) {
    if (encrypted.empty()) return ChromiumValueKind::Clear;
    if (encrypted.starts_with("v10")) return ChromiumValueKind::Fixed;
    if (encrypted.starts_with("v11")) return ChromiumValueKind::Keyring;
    return ChromiumValueKind::Unknown;
}

std::optional<std::string> decryptChromiumValue(std::string_view encrypted, const ChromiumKey& key,
                                                std::string_view hostKey, bool hostHashPrefix) {
    // Whole AES blocks after the tag, or it is nothing this cipher wrote.
    if (encrypted.size() < TagSize + 16 || (encrypted.size() - TagSize) % 16 != 0) return std::nullopt;
    std::optional<std::string> plain = run(encrypted.substr(TagSize), key, false);
    if (!plain) return std::nullopt;
    if (hostHashPrefix) {
        if (plain->size() < HostHashSize || plain->compare(0, HostHashSize, hostHash(hostKey)) != 0)
            return std::nullopt;
        plain->erase(0, HostHashSize);
    }
    for (const char c : *plain) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ';') return std::nullopt;
    }
    return plain;
}

}  // namespace arv
