#include "url/long_name.h"

#include <cstdint>

#include "support/strings.h"

namespace arv {

namespace {

// "-" and 8 hex digits.
constexpr std::size_t HashSuffixBytes = 9;

// FNV-1a over 32 bits: the same bytes give the same digits on every machine and in every run,
// which a file name that must be found again needs; it is no defence against a chosen collision
// (the name registry keeps stored files apart whatever the hash gives).
std::uint32_t nameHash(std::string_view stem, std::string_view extension) {
    std::uint32_t hash = 2166136261u;
    for (std::string_view part : {stem, extension}) {
        for (const char c : part) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
    }
    return hash;
}

}  // namespace

std::string shortenLongName(std::string_view stem, std::string_view extension) {
    std::string name;
    if (stem.size() + extension.size() <= LocalNameMax) {
        name.reserve(stem.size() + extension.size());
        name.append(stem).append(extension);
        return name;
    }
    const std::uint32_t hash = nameHash(stem, extension);
    std::string_view kept = stem;
    if (ShortNameKept + HashSuffixBytes + extension.size() > LocalNameMax) {
        // No room for the extension: the name is cut as a whole.
        name.assign(stem).append(extension);
        kept = name;
        extension = {};
    }
    std::string out(utf8Prefix(kept, ShortNameKept));
    static constexpr char hex[] = "0123456789abcdef";
    out += '-';
    for (int shift = 28; shift >= 0; shift -= 4) out += hex[(hash >> shift) & 0x0F];
    out.append(extension);
    return out;
}

}  // namespace arv
