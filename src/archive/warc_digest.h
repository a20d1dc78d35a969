// The digests of WARC records: SHA-1 over a record's block or payload, computed while the bytes
// pass (one update per piece, nothing kept), written as "sha1:" and the digest in base32 (RFC 4648,
// upper case, 32 characters), as replay tools and archives expect. Used by the archive writer and
// by whatever streams a body towards it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace arv {

class Sha1Digest {
public:
    Sha1Digest();
    ~Sha1Digest();
    Sha1Digest(Sha1Digest&&) noexcept;
    Sha1Digest& operator=(Sha1Digest&&) noexcept;

    void update(std::string_view bytes);
    // "sha1:" + base32 of the digest of everything updated so far; the digest goes on after it.
    [[nodiscard]] std::string label() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// RFC 4648 base32, upper case, with "=" padding.
std::string base32(std::string_view bytes);

// The label of the digest of one text, for blocks held whole.
std::string sha1Label(std::string_view bytes);

}  // namespace arv
