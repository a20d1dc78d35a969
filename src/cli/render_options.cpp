#include "cli/render_options.h"

namespace arv::cli {

void addRenderOptions(std::vector<OptionSpec>& o, const EntryChange& change) {
    o.push_back(switchOption("render",
                             "render each page in headless Chromium and store it as its scripts left it; "
                             "every request the browser makes is answered by the crawl (or not)",
                             [change] { change([](ProjectEntry& e) { e.Render = 1; }); }));
    o.push_back(switchOption("no-render", "", [change] { change([](ProjectEntry& e) { e.Render = 0; }); }));
    o.push_back(switchOption("keep-scripts",
                             "a rendered page keeps its scripts runnable instead of inert (or not)",
                             [change] { change([](ProjectEntry& e) { e.KeepScripts = 1; }); }));
    o.push_back(switchOption("no-keep-scripts", "",
                             [change] { change([](ProjectEntry& e) { e.KeepScripts = 0; }); }));
    o.push_back(valueOption(
        "render-tabs", "N", "pages rendered at once (1-32, default 4)", [change](const std::string& v) {
            auto tabs = parseNumber(v, 1, 32);
            if (!tabs) return false;
            change([n = *tabs](ProjectEntry& e) { e.RenderTabs = static_cast<std::uint8_t>(n); });
            return true;
        }));
}

}  // namespace arv::cli
