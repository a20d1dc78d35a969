// libFuzzer target: HTTP dates and Retry-After values from outside. A parsed date must lie in the
// years the parser accepts, and a Retry-After wait inside [0, ceiling].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/retry_after.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto t = arv::parseHttpDate(text); t && (*t < 0 || *t > 253402300799)) std::abort();
    if (auto wait = arv::retryAfterSeconds(text, 784111777, 600); wait && (*wait < 0 || *wait > 600))
        std::abort();
    return 0;
}
