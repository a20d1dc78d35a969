#include "html/page_tokenizer.h"

namespace arv {

std::size_t findStyleEnd(std::string_view text, std::size_t from) {
    constexpr std::string_view Closing = "/style";
    for (std::size_t i = text.find('<', from); i != std::string_view::npos; i = text.find('<', i + 1)) {
        if (text.size() - i - 1 < Closing.size()) return std::string_view::npos;
        if (equalLettersNoCase(text.substr(i + 1, Closing.size()), Closing)) return i;
    }
    return std::string_view::npos;
}

// Most tags are short: their end is looked for byte by byte first, which costs less than two
// searches through the rest.
std::size_t findTagDelimiter(const char* data, std::size_t i, std::size_t n) {
    const std::size_t near = std::min(n, i + 32);
    for (std::size_t k = i; k < near; ++k)
        if (data[k] == '>' || data[k] == '<') return k;
    if (near == n) return n;
    i = near;
    const void* close = std::memchr(data + i, '>', n - i);
    const std::size_t limit = close ? static_cast<std::size_t>(static_cast<const char*>(close) - data) : n;
    const void* open = std::memchr(data + i, '<', limit - i);
    return open ? static_cast<std::size_t>(static_cast<const char*>(open) - data) : limit;
}

}  // namespace arv
