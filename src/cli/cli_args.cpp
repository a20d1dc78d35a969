#include "cli/cli_args.h"

#include <charconv>
#include <cstdio>

namespace arv::cli {

std::optional<std::string> ArgCursor::positional() {
    if (done() || isOption()) return std::nullopt;
    return take();
}

std::string ArgCursor::optionName() const {
    std::string_view word = peek();
    word.remove_prefix(2);
    auto equals = word.find('=');
    return std::string(word.substr(0, equals));
}

std::optional<std::string> ArgCursor::takeValue() {
    std::string word = take();
    auto equals = word.find('=');
    if (equals != std::string::npos) return word.substr(equals + 1);
    if (done()) return std::nullopt;
    return take();
}

std::optional<int> parseNumber(std::string_view text, int low, int high) {
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value < low || value > high) return std::nullopt;
    return value;
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "arvenstow-cli: %s\n", message.c_str());
    return status;
}

}  // namespace arv::cli
