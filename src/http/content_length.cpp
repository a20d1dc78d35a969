/*
 * Reduces the Content-Length fields of a header to one state and one number. Each comma-separated
 * element goes through readElement, and a single DeclaredLength shared by all fields keeps the
 * length seen so far, so a second field is held to the first just as a second element is.
 */
#include "http/content_length.h"

#include <limits>

#include "http/response.h"

namespace arv {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One element of the value: digits only, blanks around it dropped; -1 when it is not a length
// or does not fit 63 bits.
std::int64_t readElement(std::string_view element) {
    while (!element.empty() && isBlank(element.front())) element.remove_prefix(1);
    while (!element.empty() && isBlank(element.back())) element.remove_suffix(1);
    if (element.empty()) return -1;
    constexpr std::int64_t Most = std::numeric_limits<std::int64_t>::max();
    std::int64_t length = 0;
    for (const char c : element) {
        if (c < '0' || c > '9') return -1;
        const int digit = c - '0';
        // Tested before the multiplication, which could overflow: at length 922337203685477580 a
        // further 7 gives exactly Most, while for an 8 the bound drops to 922337203685477579 and
        // the element is refused.
        if (length > (Most - digit) / 10) return -1;
        length = length * 10 + digit;
    }
    return length;
}

}  // namespace

DeclaredLength readContentLength(std::string_view header) {
    DeclaredLength declared;
    forEachHeaderField("Content-Length", header, [&declared](std::string_view value) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = value.find(',', from);
            // An empty element is no length, so "80," is unreadable for what follows its comma.
            const std::int64_t length =
                readElement(value.substr(from, comma == std::string_view::npos ? value.npos : comma - from));
            if (length < 0) {
                declared.State = LengthState::Unreadable;
                return false;
            }
            if (declared.State == LengthState::Valid && declared.Length != length) {
                declared.State = LengthState::Conflicting;
                return false;
            }
            declared.State = LengthState::Valid;
            declared.Length = length;
            if (comma == std::string_view::npos) return true;
            from = comma + 1;
        }
    });
    // "80, 5" has already stored 80 when the conflict shows; clearing it keeps Length at 0 unless
    // State is Valid.
    if (declared.State != LengthState::Valid) declared.Length = 0;
    return declared;
}

}  // namespace arv
