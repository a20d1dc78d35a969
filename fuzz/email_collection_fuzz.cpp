// libFuzzer target: the e-mail scan over arbitrary page pieces. The input is cut at NUL bytes
// into pieces scanned one after the other into one collection, with a small limit so that the
// limit is reached too. Every address kept must be valid, new and within the candidate length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/email_collection.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    arv::EmailCollection collection(true);
    collection.Limit = 50;
    arv::EmailCollection disabled(false);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view piece = input.substr(start, end - start);
        arv::scanForAddresses(collection, piece);
        arv::scanForAddresses(disabled, piece);
        (void)arv::isValidEmailAddress(piece);
        start = end + 1;
    }
    require(disabled.Addresses.count() == 0);
    require(collection.Addresses.count() <= collection.Limit);
    const auto& list = collection.Addresses;
    for (int i = 0; i < list.count(); ++i) {
        const std::string& address = *list.at(i);
        require(static_cast<int>(address.size()) <= arv::EmailCandidateMax);
        require(arv::isValidEmailAddress(address));
        require(address.find('\0') == std::string::npos);
        require(collection.Addresses.find(address) == i);
    }
    return 0;
}
