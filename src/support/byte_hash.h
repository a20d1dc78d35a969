// The cheap hash of texts used for in-memory indexes (the link table's lists, the link judge's
// memos): eight bytes mixed at a time by one multiply and a shift, with the length in the last
// word so that texts differing only in trailing zero bytes differ. Not for anything an attacker
// could aim collisions at and be rewarded beyond a slower look-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace arv {

inline constexpr std::uint64_t ByteHashSeed = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t ByteHashMultiplier = 0x9E3779B97F4A7C15ull;

inline std::uint64_t byteHashMix(std::uint64_t h, std::uint64_t v) {
    h ^= v;
    h *= ByteHashMultiplier;
    return h ^ (h >> 29);
}

// Eight bytes at a time over a stretch kept as it is.
inline std::uint64_t byteHashRaw(std::uint64_t h, const unsigned char* p, std::size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = byteHashMix(h, v);
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) tail |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return byteHashMix(h, tail ^ (static_cast<std::uint64_t>(n) << 56));
}

// Spreads the bits of a hash built by the steps above over the whole word.
inline std::uint64_t byteHashFinish(std::uint64_t h) {
    h ^= h >> 32;
    h *= ByteHashMultiplier;
    return h ^ (h >> 31);
}

inline std::uint64_t hashBytes(std::string_view text) {
    return byteHashFinish(
        byteHashRaw(ByteHashSeed, reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace arv
