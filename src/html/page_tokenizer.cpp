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

}  // namespace arv
