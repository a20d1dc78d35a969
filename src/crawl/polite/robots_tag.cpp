#include "crawl/polite/robots_tag.h"

#include "support/strings.h"

namespace arv {
namespace {

// Directives whose own value follows a colon: "unavailable_after: 25 Jun 2030" names no crawler.
bool directiveWithValue(std::string_view name) {
    for (const std::string_view directive :
         {"unavailable_after", "max-snippet", "max-image-preview", "max-video-preview"})
        if (equalNoCase(name, directive)) return true;
    return false;
}

void applyDirective(MetaRobots& robots, std::string_view directive) {
    if (equalNoCase(directive, "nofollow")) {
        robots.noFollow = true;
    } else if (equalNoCase(directive, "noindex")) {
        robots.noIndex = true;
    } else if (equalNoCase(directive, "none")) {
        robots.noFollow = true;
        robots.noIndex = true;
    }
}

// One field: comma-separated directives, each perhaps led by a crawler's name and a colon that
// holds for it and those after it in the field.
void applyField(MetaRobots& robots, std::string_view field, std::string_view productToken) {
    bool forUs = true;
    while (!field.empty()) {
        const std::size_t comma = field.find(',');
        std::string_view item = trimBlanks(field.substr(0, comma));
        field = comma == std::string_view::npos ? std::string_view{} : field.substr(comma + 1);
        const std::size_t colon = item.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = trimBlanks(item.substr(0, colon));
            if (!directiveWithValue(name)) {
                forUs = !productToken.empty() && equalNoCase(name, productToken);
                item = trimBlanks(item.substr(colon + 1));
            }
        }
        if (forUs) applyDirective(robots, item);
    }
}

}  // namespace

MetaRobots robotsTagFor(std::string_view fields, std::string_view productToken) {
    MetaRobots robots;
    while (!fields.empty()) {
        const std::size_t end = fields.find('\n');
        applyField(robots, fields.substr(0, end), productToken);
        fields = end == std::string_view::npos ? std::string_view{} : fields.substr(end + 1);
    }
    return robots;
}

}  // namespace arv
