// libFuzzer target: the character reference decoder over arbitrary attribute values. The result
// is never longer than four bytes for each byte of the input, text without "&" comes back
// unchanged, and a text with its "&" escaped decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/character_references.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string decoded;
    arv::decodeCharacterReferences(text, decoded);
    require(decoded.size() <= 4 * text.size());
    if (!arv::mayHoldCharacterReference(text)) require(decoded == text);
    std::string escaped;
    arv::appendWithAmpersandsEscaped(escaped, text);
    std::string back;
    arv::decodeCharacterReferences(escaped, back);
    require(back == text);
    return 0;
}
