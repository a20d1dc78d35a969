// libFuzzer target: the tag tokenizer over arbitrary tag texts (what lies between "<" and ">"):
// the tag name, the attribute tokens under both blank sets, attribute values, the rebuilt tag
// and the link table's reading of the tag. Tokens must lie inside the text and move forward,
// the copying and viewing look-ups must agree, and a rebuilt tag must keep to its capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "html/tag_link_table.h"
#include "html/tag_scanner.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
    std::less_equal<const char*> le;
    return part.empty() ||
           (le(whole.data(), part.data()) && le(part.data() + part.size(), whole.data() + whole.size()));
}

void tokens(std::string_view text, std::size_t start, const arv::BlankSet& blanks) {
    std::size_t position = start;
    for (;;) {
        std::size_t before = position;
        arv::AttributeToken token = arv::nextAttributeToken(text, position, blanks);
        if (token.kind == arv::AttributeTokenKind::End) {
            require(position == before);
            break;
        }
        require(position > before && position <= text.size());
        require(inside(token.text, text));
    }
}

constexpr std::string_view Names[] = {"HREF", "src", "CONTENT", "url", "http-equiv", "="};
constexpr int Capacities[] = {2, 3, 64, arv::ContentValueCapacity, arv::TagTextCapacity};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    arv::TagName name = arv::readTagName(text);
    require(static_cast<int>(name.name.size()) <= arv::MaxTagName);
    require(name.position <= text.size());
    std::string_view attributes = text.substr(name.position);
    tokens(text, name.position, arv::TagNameBlanks);
    tokens(text, 0, arv::AttributeBlanks);

    for (std::string_view attribute : Names) {
        std::string value = "unchanged";
        bool found = arv::getAttribute(attributes, attribute, value);
        std::optional<std::string_view> view = arv::findAttributeValue(attributes, attribute);
        require(found == view.has_value());
        if (found) {
            require(*view == value && inside(*view, attributes));
            require(static_cast<int>(value.size()) <= arv::MaxAttributeValue);
        } else {
            require(value == "unchanged");
        }
        for (int capacity : Capacities) {
            std::string rebuilt = arv::replaceAttribute(text, attribute, "new.htm", capacity);
            require(static_cast<int>(rebuilt.size()) <= capacity - 2);
            std::string appended = "x";
            arv::appendReplacedAttribute(appended, text, attribute, "new.htm", capacity);
            require(appended == "x" + rebuilt);
        }
    }

    std::string base;
    arv::TagLink link = arv::findTagLink(name.name, attributes, base);
    require(inside(link.link, attributes));
    arv::MetaRefresh refresh;
    if (arv::findMetaRefresh(name.name, attributes, refresh)) {
        require(inside(refresh.content, attributes));
        require(inside(refresh.url, attributes));
    }
    return 0;
}
