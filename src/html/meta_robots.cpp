#include "html/meta_robots.h"

#include <string>

#include "support/strings.h"

namespace arv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool startsNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (foldLower(text[at + i]) != word[i]) return false;
    return true;
}

// The attributes of one tag from just after its name to its ">" (or the end); answers where it ended.
std::size_t readMeta(std::string_view html, std::size_t at, std::string_view& name,
                     std::string_view& content) {
    while (at < html.size() && html[at] != '>') {
        while (at < html.size() && (isBlank(html[at]) || html[at] == '/')) ++at;
        const std::size_t keyStart = at;
        while (at < html.size() && !isBlank(html[at]) && html[at] != '=' && html[at] != '>') ++at;
        const std::string_view key = html.substr(keyStart, at - keyStart);
        while (at < html.size() && isBlank(html[at])) ++at;
        std::string_view value;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && isBlank(html[at])) ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const char quote = html[at++];
                // The value runs to the matching quote, so a ">" inside it does not end the tag.
                // Without a closing quote it takes the rest of the text, and the scan ends there.
                const std::size_t end = html.find(quote, at);
                const std::size_t stop = end == std::string_view::npos ? html.size() : end;
                value = html.substr(at, stop - at);
                at = stop == html.size() ? stop : stop + 1;
            } else {
                const std::size_t valueStart = at;
                while (at < html.size() && !isBlank(html[at]) && html[at] != '>') ++at;
                value = html.substr(valueStart, at - valueStart);
            }
        }
        if (equalNoCase(key, "name")) name = value;
        if (equalNoCase(key, "content")) content = value;
        if (key.empty() && at < html.size() && html[at] != '>') ++at;  // a stray byte
    }
    return at;
}

}  // namespace

MetaRobots metaRobotsOf(std::string_view html) {
    MetaRobots result;
    if (html.size() > MetaRobotsScanMax) html = html.substr(0, MetaRobotsScanMax);
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        ++at;
        if (startsNoCase(html, at, "body")) break;
        // A blank must follow the word, which keeps "<metadata>" out; the size test comes first so
        // that html[at + 4] exists.
        if (!startsNoCase(html, at, "meta") || at + 4 >= html.size() || !isBlank(html[at + 4])) continue;
        std::string_view name;
        std::string_view content;
        at = readMeta(html, at + 4, name, content);
        if (!equalNoCase(name, "robots")) continue;
        std::size_t i = 0;
        // Blanks and commas both separate words, in any number: "noindex, nofollow" gives
        // "noindex" and "nofollow" and sets both flags, as "none" does alone. A trailing separator
        // gives an empty word, which matches nothing.
        while (i < content.size()) {
            while (i < content.size() && (isBlank(content[i]) || content[i] == ',')) ++i;
            const std::size_t start = i;
            while (i < content.size() && !isBlank(content[i]) && content[i] != ',') ++i;
            const std::string_view word = content.substr(start, i - start);
            if (equalNoCase(word, "nofollow") || equalNoCase(word, "none")) result.noFollow = true;
            if (equalNoCase(word, "noindex") || equalNoCase(word, "none")) result.noIndex = true;
        }
    }
    return result;
}

}  // namespace arv
