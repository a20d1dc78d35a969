// libFuzzer target: a page's robots meta tags over arbitrary bytes. Nothing past the scanned head may
// change the answer, and a page cut anywhere must still be read without reading past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/meta_robots.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view page(reinterpret_cast<const char*>(data), size);
    const arv::MetaRobots whole = arv::metaRobotsOf(page);
    for (std::size_t cut : {page.size() / 2, page.size() / 3}) (void)arv::metaRobotsOf(page.substr(0, cut));
    if (page.size() > arv::MetaRobotsScanMax) {
        const arv::MetaRobots head = arv::metaRobotsOf(page.substr(0, arv::MetaRobotsScanMax));
        if (head.noFollow != whole.noFollow || head.noIndex != whole.noIndex) std::abort();
    }
    return 0;
}
