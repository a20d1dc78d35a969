// libFuzzer target: recognition of web addresses in free text. The first byte chooses the
// capacity given to extractAddress; the whole input is also scanned as clipboard text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/text_address.h"
#include "url/web_address.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Capacities from -3 (refused) to beyond the clipboard's.
    int capacity = size > 0 ? data[0] * 3 - 3 : arv::ClipboardAddressMax;
    std::string_view rest = size > 0 ? text.substr(1) : text;

    std::string target;
    int length = arv::extractAddress(target, capacity, rest);
    require(length >= 0 && length == static_cast<int>(target.size()) && length <= std::max(capacity, 0));
    require(rest.substr(0, target.size()) == target);
    for (unsigned char c : target) require(arv::isAddressChar(c));

    for (const std::string& address : arv::webAddressesInText(text)) {
        require(static_cast<int>(address.size()) <= arv::ClipboardAddressMax);
        require(arv::isWebAddress(address));
        require(text.find(address) != std::string_view::npos);
    }
    return 0;
}
