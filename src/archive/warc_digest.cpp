/*
 * Hashes bytes piece by piece through OpenSSL's EVP interface and renders the result as a labelled
 * base32 string. A Sha1Digest owns one EVP context through its State; update feeds it, and label
 * finishes a copy of it and hands the raw digest to base32. sha1Label runs that sequence for bytes
 * already in memory.
 */
#include "archive/warc_digest.h"

#include <openssl/evp.h>

namespace arv {

namespace {

// Fetched once: a lookup by name in the providers at every digest would cost about as much as
// hashing a small record.
const EVP_MD* sha1Method() {
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return method;
}

}  // namespace

struct Sha1Digest::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha1Digest::Sha1Digest() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context) EVP_DigestInit_ex(state_->context, sha1Method(), nullptr);
}

// Defaulted here because unique_ptr can destroy a State only where the type is complete. A
// moved-from digest has a null state_, hence the tests in update and label.
Sha1Digest::~Sha1Digest() = default;
Sha1Digest::Sha1Digest(Sha1Digest&&) noexcept = default;
Sha1Digest& Sha1Digest::operator=(Sha1Digest&&) noexcept = default;

void Sha1Digest::update(std::string_view bytes) {
    if (state_ && state_->context && !bytes.empty())
        EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Sha1Digest::label() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A copy, so that the digest may go on and be asked again.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    // When a step fails the length is 0, and the label is a bare "sha1:".
    if (!copy || !state_ || !state_->context || EVP_MD_CTX_copy_ex(copy, state_->context) != 1 ||
        EVP_DigestFinal_ex(copy, digest, &length) != 1)
        length = 0;
    EVP_MD_CTX_free(copy);
    return "sha1:" + base32(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string base32(std::string_view bytes) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    out.reserve((bytes.size() + 4) / 5 * 8);
    std::uint64_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out.push_back(Alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // The leftover bits are shifted up to a full group of five: the byte 0x66 gives 12 ('M'), then
    // its last bits 110 become 11000, 24 ('Y'), padded to "MY======". A SHA-1 digest's 20 bytes
    // make exactly 32 characters.
    if (bits > 0) out.push_back(Alphabet[(buffer << (5 - bits)) & 31]);
    while (out.size() % 8 != 0) out.push_back('=');
    return out;
}

std::string sha1Label(std::string_view bytes) {
    Sha1Digest digest;
    digest.update(bytes);
    return digest.label();
}

}  // namespace arv
