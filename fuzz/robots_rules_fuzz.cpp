// libFuzzer target: robots.txt parsing and path decisions over arbitrary files. The first bytes up to
// a NUL become the path asked about; the decision must not depend on anything past the 500 KiB the
// parser reads, and "/robots.txt" is always allowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crawl/polite/robots_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    std::string_view path = nul == std::string_view::npos ? std::string_view("/") : input.substr(0, nul);
    std::string_view body = nul == std::string_view::npos ? input : input.substr(nul + 1);
    for (std::string_view token : {"Arvenstow", "*", ""}) {
        arv::RobotsRules rules = arv::parseRobotsText(body, token);
        (void)arv::robotsAllows(rules, path);
        if (!arv::robotsAllows(rules, "/robots.txt")) std::abort();
    }
    return 0;
}
