/*
 * Reading cuts off a unit letter, parses the rest as a whole decimal number and multiplies;
 * writing tries the units from the largest down.
 */
#include "support/byte_size.h"

#include <charconv>

namespace arv {

std::optional<std::int64_t> parseByteSize(std::string_view text) {
    std::int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k':
            case 'K':
                unit = 1024;
                break;
            case 'm':
            case 'M':
                unit = 1024 * 1024;
                break;
            case 'g':
            case 'G':
                unit = 1024 * 1024 * 1024;
                break;
            default:
                break;
        }
        // A lone "K" leaves an empty text here, which the test below turns down.
        if (unit != 1) text.remove_suffix(1);
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0)
        return std::nullopt;
    // Dividing the limit keeps the product from overflowing: with "G", 1048576 (2^50 / 2^30) still
    // passes and 1048577 does not.
    if (number > ByteSizeMax / unit) return std::nullopt;
    return number * unit;
}

std::string byteSizeText(std::int64_t bytes) {
    static constexpr struct {
        std::int64_t unit;
        char letter;
    } Units[] = {{std::int64_t{1} << 30, 'G'}, {1 << 20, 'M'}, {1 << 10, 'K'}};
    // Zero is a multiple of every unit and would come out as "0G".
    if (bytes > 0)
        for (const auto& u : Units)
            if (bytes % u.unit == 0) return std::to_string(bytes / u.unit) + u.letter;
    return std::to_string(bytes);
}

}  // namespace arv
