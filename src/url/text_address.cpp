#include "url/text_address.h"

#include <algorithm>

#include "url/web_address.h"

namespace arv {
namespace {

constexpr std::string_view Reserved = ";/?:@=&";
constexpr std::string_view SafeAndExtra = "$-_.+!*'(),";
constexpr std::string_view ClipboardMark = "http://";
constexpr std::string_view SecureClipboardMark = "https://";

// Where the next lower-case "http://" or "https://" begins, at or after a position that only
// grows. Each mark's last find stands until the position passes it, so a text without one of the
// two marks is searched to its end once, not once per address.
class NextMark {
public:
    explicit NextMark(std::string_view text)
        : text_(text), plain_(text.find(ClipboardMark)), secure_(text.find(SecureClipboardMark)) {}
    std::size_t from(std::size_t at) {
        if (plain_ < at) plain_ = text_.find(ClipboardMark, at);
        if (secure_ < at) secure_ = text_.find(SecureClipboardMark, at);
        return std::min(plain_, secure_);
    }

private:
    std::string_view text_;
    std::size_t plain_;
    std::size_t secure_;
};

bool isAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isIn(std::string_view set, unsigned char c) {
    return c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool isAddressChar(unsigned char c) {
    return isAlnum(c) || isIn(Reserved, c) || isIn(SafeAndExtra, c) || c == '%' || c == '~';
}

bool isAddressEnd(unsigned char c) { return isAlnum(c) || isIn(Reserved, c) || c == '%'; }

int extractAddress(std::string& target, int capacity, std::string_view text) {
    target.clear();
    std::size_t limit = std::min(text.size(), static_cast<std::size_t>(std::max(capacity, 0)));
    std::size_t length = 0;
    while (length < limit && isAddressChar(static_cast<unsigned char>(text[length]))) ++length;
    // Trailing punctuation such as a full stop or a closing parenthesis is the sentence's.
    while (length > 0) {
        unsigned char last = static_cast<unsigned char>(text[length - 1]);
        if (!isIn(SafeAndExtra, last) && last != '~') break;
        --length;
    }
    target.assign(text.substr(0, length));
    return static_cast<int>(length);
}

std::vector<std::string> webAddressesInText(std::string_view text) {
    std::vector<std::string> found;
    std::string address;
    NextMark marks(text);
    std::size_t at = 0;
    while ((at = marks.from(at)) != std::string_view::npos) {
        int length = extractAddress(address, ClipboardAddressMax, text.substr(at));
        if (isWebAddress(address)) found.push_back(address);
        at += static_cast<std::size_t>(std::max(length, 1));
    }
    return found;
}

}  // namespace arv
