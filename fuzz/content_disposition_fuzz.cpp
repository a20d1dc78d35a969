// libFuzzer target: Content-Disposition values from outside. The offered name is UTF-8; the clean
// name is UTF-8 too, within its cap, one name (no separator, no control character, no leading
// dot) and clean already.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/content_disposition.h"

namespace {

// Whether text is UTF-8 (the shortest forms, no surrogates).
bool validUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || at + length > text.size()) return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < Least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

void checkClean(std::string_view offered, std::size_t cap) {
    const std::string clean = arv::cleanOfferedFileName(offered, cap);
    if (clean.size() > cap || !validUtf8(clean)) std::abort();
    if (!clean.empty() && (clean.front() == '.' || clean.back() == '.')) std::abort();
    for (const char c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':' || c == '%' || c == '#')
            std::abort();
    }
    if (arv::cleanOfferedFileName(clean, cap) != clean) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string offered = arv::dispositionFileName(text);
    if (!validUtf8(offered)) std::abort();
    checkClean(offered, 200);
    checkClean(text, 200);
    checkClean(text, 8);
    return 0;
}
