/*
 * Finds addresses in script code and in the element where rustdoc keeps its script names, and puts
 * each to judgeLink. Only rewriteNavigationLiterals produces new code; the other two judge links
 * for their effect on the crawl and leave the text alone. An answer may live in the page's scratch
 * until the next question, so each loop is done with one outcome before it asks again.
 * isMissingGuess serves afterwards, when a fetch has failed.
 */
#include "crawl/links/script_links.h"

#include <optional>

#include "crawl/links/link_rewriting.h"
#include "html/file_class.h"
#include "html/script_addresses.h"
#include "html/tag_scanner.h"
#include "project/project.h"

namespace arv {

namespace {

// A target written between quotes of code must not end them, nor escape them.
bool readsBackInQuotes(std::string_view target, char quote) {
    // Line breaks are refused too, since a script string in single or double quotes cannot hold a
    // raw one.
    return target.find_first_of(std::string{quote, '\\', '\n', '\r'}) == std::string_view::npos;
}

bool isAbsolute(std::string_view text) {
    return text.starts_with("//") || text.find("://") != std::string_view::npos;
}

}  // namespace

bool rewriteNavigationLiterals(std::string_view code, const LinkPage& page, LinkContext& links,
                               PageLinkMemo* memo, std::string& rewritten, bool& followed) {
    rewritten.clear();
    followed = false;
    bool changed = false;
    std::size_t position = 0;
    // End of the part of code already dealt with in rewritten. A literal left as it is needs no
    // step of its own: it goes over with the next stretch copied.
    std::size_t copied = 0;
    ScriptString literal;
    std::string target;
    while (nextNavigationLiteral(code, position, literal)) {
        const std::string_view asFound = code.substr(literal.offset, literal.length);
        if (literal.escaped || asFound.empty()) continue;
        const PageLinkMemo::Entry& outcome = judgeLink(
            LinkQuestion{decodedLink(asFound, page.scratch.decoded), TagLinkKind::Link, LinkRole::Navigation},
            page, links, memo);
        if (!outcome.web) continue;
        target.clear();
        appendTarget(target, outcome);
        // Keeping the literal does not undo the judging: a link that has a record still counts as
        // followed.
        if (!readsBackInQuotes(target, literal.quote) || target == asFound) {
            if (outcome.record) followed = true;
            continue;
        }
        rewritten.append(code.substr(copied, literal.offset - copied));
        rewritten.append(target);
        // In 'location="a.html"' the literal has offset 10 and length 6: ten characters are
        // copied, the target follows, and copying resumes at 16, the closing quote.
        copied = literal.offset + literal.length;
        changed = true;
        if (outcome.record) followed = true;
    }
    // Runs without a change too, so rewritten then holds all of code although the result is false.
    rewritten.append(code.substr(copied));
    return changed;
}

int followScriptAddresses(std::string_view script, const LinkPage& page, LinkContext& links,
                          PageLinkMemo* memo) {
    int count = 0;
    std::size_t position = 0;
    ScriptString string;
    while (nextScriptString(script, position, string)) {
        if (string.escaped || string.joined) continue;
        const std::string_view text = script.substr(string.offset, string.length);
        if (!looksLikeScriptAddress(text)) continue;
        // A page the script goes to is a link a reader follows, under the entry's scope; a file it
        // loads is part of what the page needs. An absolute address is held to the scope either way.
        const bool navigation = isAbsolute(text) || isPageClass(fileClassOf(text.substr(0, text.find('?'))));
        const PageLinkMemo::Entry& outcome =
            judgeLink(LinkQuestion{text, TagLinkKind::Link,
                                   navigation ? LinkRole::Navigation : LinkRole::Requisite, true},
                      page, links, memo);
        // Counts strings, not distinct addresses: one that occurs twice and gets a record each
        // time adds two.
        if (outcome.record) ++count;
    }
    return count;
}

void followRustdocScripts(std::string_view tagName, const TokenizedText& tokens, const LinkPage& page,
                          LinkContext& links, PageLinkMemo* memo) {
    if (!equalLettersNoCase(tagName, "DIV") && !equalLettersNoCase(tagName, "META")) return;
    // The marker is a DIV's ID or a META's NAME, and its value must match in exact case.
    const std::optional<std::string_view> id =
        findAttributeValue(tokens, equalLettersNoCase(tagName, "DIV") ? "ID" : "NAME");
    if (!id || *id != "rustdoc-vars") return;
    const std::optional<std::string_view> root = findAttributeValue(tokens, "DATA-ROOT-PATH");
    const std::optional<std::string_view> staticRoot = findAttributeValue(tokens, "DATA-STATIC-ROOT-PATH");
    std::string link;
    // Holds link by reference, so each call judges what link contains at that moment. The answer
    // is dropped because no attribute is rewritten here.
    const auto follow = [&] {
        (void)judgeLink(LinkQuestion{link, TagLinkKind::Link, LinkRole::Requisite}, page, links, memo);
    };
    bool named = false;
    for (std::string_view attribute : rustdocScriptAttributes()) {
        const std::optional<std::string_view> value = findAttributeValue(tokens, attribute);
        if (!value || value->empty()) continue;
        // One attribute with a value is enough to rule out the built names below.
        named = true;
        link.clear();
        // A value with a "/" is taken as a path already. A bare name gets a root in front: with
        // "../" and "../static.files/", "main.js" becomes "../static.files/main.js", but the
        // search index goes under "../". With neither root given, the name stands alone.
        if (value->find('/') == std::string_view::npos) {
            const bool index = equalLettersNoCase(attribute, "DATA-SEARCH-INDEX-JS");
            if (!index && staticRoot)
                link.assign(*staticRoot);
            else if (root)
                link.assign(*root);
        }
        link.append(*value);
        follow();
    }
    // Older rustdoc names none of them: its script builds each name from the root and the suffix.
    const std::optional<std::string_view> suffix = findAttributeValue(tokens, "DATA-RESOURCE-SUFFIX");
    // A suffix with one of these characters would change the path or begin a query or fragment
    // instead of ending a file name. An empty suffix is accepted.
    if (named || !root || !suffix || suffix->find_first_of("/\\?#") != std::string_view::npos) return;
    for (std::string_view name : rustdocBuiltScripts()) {
        // The root "../" and the suffix "-1.60" give "../", the name, then "-1.60.js".
        link.assign(*root);
        link.append(name);
        link.append(*suffix);
        link.append(".js");
        follow();
    }
}

bool isMissingGuess(const LinkRecord& record, const FetchFailure& failure) {
    // Only 404 and 410 say that the guessed address does not exist. A 500 or a failed connection
    // says nothing about the guess, and a link that was not guessed is never excused.
    return record.ScriptGuess != NotGuessed && failure.Reason == FailureReason::HttpStatus &&
           (failure.Status == 404 || failure.Status == 410);
}

}  // namespace arv
