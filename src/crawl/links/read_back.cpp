/*
 * Writes a link's original text into tags and stylesheet comments, and parses it out again.
 * Additions to a tag end in appendAttribute, which chooses the quote and the place; the functions
 * given a capacity first work out the resulting size and leave the tag untouched when it is too
 * large. The stylesheet pair depends on matching escapes: what appendCssOldRef encodes,
 * readCssOldRef has decoded. A refresh's CONTENT value is built anew from its delay and the
 * address.
 */
#include "crawl/links/read_back.h"

#include <cstring>

#include "html/css_scanner.h"
#include "support/strings.h"
#include "url/address_parser.h"

namespace arv {

namespace {

// Appends ' NAME="value"' to the tag that out holds from tagStart on, quoted so that it reads
// back whole, before the blanks and the "/" of a tag that closes itself.
void appendAttribute(std::string& out, std::size_t tagStart, std::string_view name, std::string_view value) {
    const char quote =
        value.find('"') != std::string_view::npos && value.find('\'') == std::string_view::npos ? '\'' : '"';
    const std::string_view tag = std::string_view(out).substr(tagStart);
    // After anything but a blank or a quote the "/" belongs to an unquoted value, as in "a
    // href=dir/", and the attribute goes behind it.
    const bool selfClosing = tag.size() >= 2 && tag.back() == '/' &&
                             (TagNameBlanks.contains(tag[tag.size() - 2]) || tag[tag.size() - 2] == '"' ||
                              tag[tag.size() - 2] == '\'');
    // Steps back over the "/" and the blanks before it: in "br /" the tail to be moved is the two
    // characters " /".
    std::size_t at = out.size();
    if (selfClosing) {
        --at;
        while (at > tagStart && TagNameBlanks.contains(out[at - 1])) --at;
    }
    const std::size_t tail = out.size() - at;
    // The 4 are the blank, the "=" and the two quotes. Growing out may move its buffer, so the
    // pointer is taken afterwards, the view tag is not read again, and name and value must not
    // point into out.
    out.append(name.size() + value.size() + 4, ' ');
    char* p = out.data() + at;
    // The old and new places of the tail can overlap, which memmove allows and memcpy does not.
    if (tail > 0) std::memmove(p + name.size() + value.size() + 4, p, tail);
    *p++ = ' ';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '=';
    *p++ = quote;
    std::memcpy(p, value.data(), value.size());
    p += value.size();
    *p = quote;
}

// "OLD" and the attribute's name: OLDSRCSET, OLDPOSTER.
std::string oldAttributeName(std::string_view attribute) { return std::string("OLD").append(attribute); }

}  // namespace

void appendTagOldRef(std::string& out, std::size_t tagStart, std::string_view link) {
    // A password in a link is the server's, not a stored page's.
    appendAttribute(out, tagStart, OldRefAttribute, withoutPassword(link));
}

void mendSelfClosingOldRef(std::string& out, std::size_t tagStart) {
    const std::string_view tag = std::string_view(out).substr(tagStart);
    constexpr std::string_view Added = "/ OLDREF=";
    const std::size_t at = tag.rfind(Added);
    // A match at the very start has no character before it to look at, and no tag name either.
    if (at == std::string_view::npos || at == 0) return;
    const char before = tag[at - 1];
    if (!TagNameBlanks.contains(before) && before != '"' && before != '\'') return;
    // Only when the OLDREF's quoted value ends the tag.
    const std::string_view value = tag.substr(at + Added.size());
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
        value.find(value.front(), 1) != value.size() - 1)
        return;
    // Only the "/" is taken out; the blank after it stays to part the attributes. 'img
    // src="a.gif"/ OLDREF="x"' becomes 'img src="a.gif" OLDREF="x"/'.
    out.erase(tagStart + at, 1);
    out += '/';
}

std::optional<std::string_view> readOldAttribute(const TokenizedText& tokens, std::string_view attribute) {
    return findAttributeValue(tokens, oldAttributeName(attribute));
}

bool appendOldAttribute(std::string& tag, std::string_view attribute, std::string_view asFound,
                        int capacity) {
    const std::string name = oldAttributeName(attribute);
    // With a capacity of 100, OLDSRCSET (9 bytes) and a value of 20 add 33 bytes, so the tag may
    // hold at most 65 before. capacity must be at least 2, or the unsigned limit loses its
    // meaning.
    if (tag.size() + name.size() + asFound.size() + 4 > static_cast<std::size_t>(capacity - 2)) return false;
    appendAttribute(tag, 0, name, asFound);
    return true;
}

std::string storedRefreshContent(std::string_view contentValue, std::string_view address) {
    std::size_t start = 0;
    while (start < contentValue.size() && TagNameBlanks.contains(contentValue[start])) ++start;
    std::size_t end = start;
    while (end < contentValue.size() &&
           ((contentValue[end] >= '0' && contentValue[end] <= '9') || contentValue[end] == '.'))
        ++end;
    // A browser reads the delay's digits; a value that starts with none refreshes at once.
    const std::string_view delay = end > start && contentValue[start] != '.'
                                       ? contentValue.substr(start, end - start)
                                       : std::string_view("0");
    // " 5; URL=old.html" with the address "new.html" gives "5; url=new.html"; a delay of ".5"
    // gives "0", while "1.5" is kept whole.
    std::string value(delay);
    value += "; url=";
    value += address;
    if (value.size() > static_cast<std::size_t>(ContentValueCapacity)) value.resize(ContentValueCapacity);
    return value;
}

bool appendTagOldRefWithin(std::string& tag, std::string_view link, int capacity) {
    if (link.empty()) return false;
    if (tag.size() + OldRefAttribute.size() + link.size() + 4 > static_cast<std::size_t>(capacity - 2))
        return false;
    appendAttribute(tag, 0, OldRefAttribute, link);
    return true;
}

bool readCssOldRef(std::string_view comment, std::string& link) {
    if (comment.size() < CssOldRefOpener.size() + 2 || !comment.starts_with(CssOldRefOpener) ||
        !comment.ends_with("*/"))
        return false;
    link.clear();
    appendCssUnescaped(link,
                       comment.substr(CssOldRefOpener.size(), comment.size() - CssOldRefOpener.size() - 2));
    return true;
}

void appendCssOldRef(std::string& out, std::string_view link) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += CssOldRefOpener;
    for (char c : link) {
        // "*" becomes "\2a " with its blank. The blank ends the escape: without it, a following
        // "b" would be read as a third hex digit.
        if (c == '\\' || c == '*' || c == '<' || c == '>' || c == '"' || c == '\'') {
            out += '\\';
            out += Hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += Hex[static_cast<unsigned char>(c) & 0xF];
            out += ' ';
        } else {
            out += c;
        }
    }
    out += "*/";
}

}  // namespace arv
