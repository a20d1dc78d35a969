/*
 * Splits the inside of a tag into tokens, finds the value that follows a name and "=", and writes
 * the tag anew with such values replaced. One small state machine, stepLookup, is fed token by
 * token by look-ups and replacements alike, so both agree on what counts as a value. The tokens
 * come either straight from the text or from a list stored by tokenizeAttributes. A replacement is
 * first put together from whole stretches of the text, and built again token by token when that
 * exceeds the capacity. Tokens and found values are views, so the text must outlive them.
 */
#include "html/tag_scanner.h"

#include <algorithm>

#include "support/strings.h"

namespace arv {

namespace {

bool isQuote(char c) { return c == '"' || c == '\''; }

// The states of an attribute look-up, shared by getAttribute and replaceAttribute.
enum class LookupState {
    Searching,    // waiting for a word equal to the name
    AfterName,    // the name was read; waiting for "="
    AfterEquals,  // "=" was read; waiting for the value
};

// Advances the look-up by one token; true when the token is the value of the name.
inline bool stepLookup(LookupState& state, const AttributeToken& token, std::string_view name) {
    // For HREF = "x" the name moves to AfterName, the blanks change nothing, "=" moves to
    // AfterEquals, and the quoted x is reported as the value. The caller keeps the state between
    // tokens and must start it at Searching.
    switch (state) {
        case LookupState::Searching:
            // A quoted token is not taken as a name, even when its text equals it.
            if (token.kind == AttributeTokenKind::Word && equalLettersNoCase(token.text, name))
                state = LookupState::AfterName;
            return false;
        case LookupState::AfterName:
            // In HREF HREF=x the second HREF just ends the first, so x is not found as a value.
            if (token.kind == AttributeTokenKind::Blanks) return false;
            // Anything but "=" ends a valueless attribute; that token is not itself a name.
            state =
                token.kind == AttributeTokenKind::Equals ? LookupState::AfterEquals : LookupState::Searching;
            return false;
        case LookupState::AfterEquals:
            if (token.kind == AttributeTokenKind::Blanks) return false;
            // Reset before returning, so that a replacement can go on to the next occurrence. A
            // second "=" in place of a value also ends the attempt: HREF==x has no value.
            state = LookupState::Searching;
            return token.kind == AttributeTokenKind::Quoted || token.kind == AttributeTokenKind::Word;
    }
    return false;
}

// Appends the pieces only when all of them fit within capacity - 2 bytes.
void appendPieces(std::string& out, int capacity, std::string_view a, std::string_view b = {},
                  std::string_view c = {}) {
    // A capacity of 4096 allows 4094 bytes; one below 2 allows none. The whole of out is counted,
    // so it must hold nothing but the result being built.
    const std::size_t limit = capacity >= 2 ? static_cast<std::size_t>(capacity - 2) : 0;
    if (out.size() + a.size() + b.size() + c.size() > limit) return;
    out.append(a);
    out.append(b);
    out.append(c);
}

}  // namespace

TagName readTagName(std::string_view tagText) {
    TagName result;
    std::size_t i = 0;
    while (i < tagText.size() && TagNameBlanks.contains(tagText[i])) ++i;
    // Empty or blank text gives an empty name and a position at the end.
    if (i >= tagText.size()) {
        result.position = i;
        return result;
    }
    std::size_t start = i;
    std::size_t end = i;
    if (tagText[i] == '=') {
        end = i + 1;
        i = end;
    } else if (isQuote(tagText[i])) {
        const char quote = tagText[i];
        start = i + 1;
        end = tagText.find(quote, start);
        // A quote left open takes the rest of the text as the name.
        if (end == std::string_view::npos) {
            end = tagText.size();
            i = end;
        } else {
            i = end + 1;
        }
    } else {
        while (end < tagText.size() && !TagNameBlanks.contains(tagText[end]) && tagText[end] != '=') ++end;
        i = end;
    }
    // Only the view is shortened; i already lies behind the full name, so the attributes are read
    // from the right place. For " A HREF=x" the name is A and the position 2.
    result.name = tagText.substr(start, std::min<std::size_t>(end - start, MaxTagName));
    result.position = i;
    return result;
}

AttributeToken nextAttributeToken(std::string_view text, std::size_t& position, const BlankSet& blanks) {
    AttributeToken token;
    std::size_t i = position;
    // Past this point each branch moves position by at least one byte, which is what lets the
    // callers loop until End.
    if (i >= text.size()) {
        token.kind = AttributeTokenKind::End;
        return token;
    }
    const char c = text[i];
    if (blanks.contains(c)) {
        std::size_t end = i + 1;
        while (end < text.size() && blanks.contains(text[end])) ++end;
        token.kind = AttributeTokenKind::Blanks;
        token.text = text.substr(i, end - i);
        position = end;
    } else if (c == '=') {
        token.kind = AttributeTokenKind::Equals;
        token.text = text.substr(i, 1);
        position = i + 1;
    } else if (isQuote(c)) {
        token.kind = AttributeTokenKind::Quoted;
        token.quote = c;
        std::size_t end = text.find(c, i + 1);
        // The open quote swallows the rest of the text, so such a token is the last one. closed
        // records it for the rebuild, which adds the missing quote.
        if (end == std::string_view::npos) {
            token.closed = false;
            token.text = text.substr(i + 1);
            position = text.size();
        } else {
            // The view leaves the quotes out while the position passes the closing one: for "ab"
            // at 0 the text is the two bytes from 1, and position becomes 4.
            token.text = text.substr(i + 1, end - i - 1);
            position = end + 1;
        }
    } else {
        // The first byte is known to be no blank, "=" or quote. Later quotes are not looked at, so
        // a"b is one word.
        std::size_t end = i + 1;
        while (end < text.size() && !blanks.isWordEnd(text[end])) ++end;
        token.kind = AttributeTokenKind::Word;
        token.text = text.substr(i, end - i);
        position = end;
    }
    return token;
}

std::optional<std::string_view> findAttributeValue(std::string_view attributeText, std::string_view name) {
    LookupState state = LookupState::Searching;
    std::size_t position = 0;
    for (;;) {
        AttributeToken token = nextAttributeToken(attributeText, position, AttributeBlanks);
        if (token.kind == AttributeTokenKind::End) return std::nullopt;
        // The first occurrence that has a value wins. An empty quoted value comes back as an empty
        // view, which is not the same as nullopt.
        if (stepLookup(state, token, name)) return token.text.substr(0, MaxAttributeValue);
    }
}

bool getAttribute(std::string_view attributeText, std::string_view name, std::string& value) {
    std::optional<std::string_view> found = findAttributeValue(attributeText, name);
    if (!found) return false;
    // Copied, so the caller's string does not depend on the tag text.
    value.assign(*found);
    return true;
}

namespace {

// The quote a new value is written with: the old value's quote when it was quoted; none for a
// bare value that reads back whole; else the quote that lets it read back whole.
char quoteForValue(const AttributeToken& old, std::string_view value, ValueQuotes quotes) {
    // A result of 0 means that no quote is written.
    if (quotes == ValueQuotes::AsFound) return old.kind == AttributeTokenKind::Quoted ? old.quote : 0;
    if (old.kind == AttributeTokenKind::Quoted) {
        const char other = old.quote == '"' ? '\'' : '"';
        const bool holdsOwn = value.find(old.quote) != std::string_view::npos;
        // The quote changes only when that helps: an old "a" with the new value x"y is written
        // with single quotes.
        return holdsOwn && value.find(other) == std::string_view::npos ? other : old.quote;
    }
    bool bareSafe = true;
    bool hasDouble = false;
    for (char c : value) {
        if (AttributeBlanks.isWordEnd(c) || c == '\'' || c == '<' || c == '>') bareSafe = false;
        // Tracked apart from the other bytes because it decides which quote is used: a b gets
        // double quotes, a"b gets single ones.
        if (c == '"') {
            bareSafe = false;
            hasDouble = true;
        }
    }
    if (bareSafe) return 0;
    return hasDouble ? '\'' : '"';
}

// The token-by-token rebuild, where tokens that do not fit are left out.
std::string rebuildByTokens(std::string_view tagText, std::string_view name, std::string_view newValue,
                            int capacity, ValueQuotes quotes) {
    std::string out;
    out.reserve(tagText.size() + newValue.size() + 8);
    LookupState state = LookupState::Searching;
    std::size_t position = 0;
    for (;;) {
        AttributeToken token = nextAttributeToken(tagText, position, AttributeBlanks);
        if (token.kind == AttributeTokenKind::End) break;
        // Every token has to pass through the state machine, also those that will not fit, or
        // later values would be missed.
        const bool isValue = stepLookup(state, token, name);
        // Tokens are copied whole, so that a long value elsewhere in a rewritten tag survives.
        const std::string_view text = isValue ? newValue : token.text;
        const char quoteChar = isValue ? quoteForValue(token, newValue, quotes)
                               : token.kind == AttributeTokenKind::Quoted ? token.quote
                                                                          : 0;
        // A token that does not fit is skipped and later, shorter ones may still go in. With
        // capacity 12 the limit is 10, so A X=longvalue Y=1 becomes A X= Y=1.
        if (quoteChar) {
            const std::string_view quote(&quoteChar, 1);
            appendPieces(out, capacity, quote, text, quote);
        } else {
            appendPieces(out, capacity, text);
        }
    }
    return out;
}

}  // namespace

// Neither tagText nor newValue may be a view into out, since appending can move its storage.
void appendReplacedAttribute(std::string& out, std::string_view tagText, std::string_view name,
                             std::string_view newValue, int capacity, ValueQuotes quotes) {
    // The result built from stretches of the tag between the values replaced; when it fits, no
    // token would have been left out and it equals the token-by-token rebuild.
    const std::size_t begin = out.size();
    LookupState state = LookupState::Searching;
    std::size_t position = 0;
    std::size_t copied = 0;
    bool openQuote = false;
    char lastQuote = '"';
    for (;;) {
        const std::size_t start = position;
        AttributeToken token = nextAttributeToken(tagText, position, AttributeBlanks);
        if (token.kind == AttributeTokenKind::End) break;
        const bool quoted = token.kind == AttributeTokenKind::Quoted;
        // Overwritten by each token, so after the loop it tells whether the last one was left
        // open.
        openQuote = quoted && !token.closed;
        lastQuote = token.quote;
        if (!stepLookup(state, token, name)) continue;
        // start was taken before the token was read, so an old opening quote is not copied. In A
        // HREF="x" B the value spans 7 to 10: the first seven bytes are copied, the new value is
        // written, and copying resumes at 10.
        out.append(tagText.substr(copied, start - copied));
        const char quote = quoteForValue(token, newValue, quotes);
        if (quote) out += quote;
        out.append(newValue);
        if (quote) out += quote;
        copied = position;
        // The new value brings its own quotes, so nothing is left to close.
        openQuote = false;
    }
    out.append(tagText.substr(copied));
    if (openQuote) out += lastQuote;
    // Measured from begin because out may already hold other text, which does not count towards
    // the capacity.
    if (capacity >= 2 && out.size() - begin <= static_cast<std::size_t>(capacity - 2)) return;
    // Drops the attempt and keeps what the caller had in out before.
    out.resize(begin);
    out += rebuildByTokens(tagText, name, newValue, capacity, quotes);
}

void tokenizeAttributes(std::string_view text, TokenizedText& out) {
    out.text = text;
    // Clearing keeps the vector's storage, so one TokenizedText can serve tag after tag with few
    // allocations.
    out.tokens.clear();
    std::size_t position = 0;
    for (;;) {
        const std::size_t start = position;
        AttributeToken token = nextAttributeToken(text, position, AttributeBlanks);
        if (token.kind == AttributeTokenKind::End) return;
        // Each token starts where the one before it ended, so start and end cover the text without
        // gaps. End itself is not stored.
        out.tokens.push_back({token, start, position});
    }
}

std::optional<std::string_view> findAttributeValue(const TokenizedText& tokens, std::string_view name) {
    LookupState state = LookupState::Searching;
    // The same steps as over the text, so both overloads find the same value.
    for (const auto& t : tokens.tokens)
        if (stepLookup(state, t.token, name)) return t.token.text.substr(0, MaxAttributeValue);
    return std::nullopt;
}

void appendReplacedAttribute(std::string& out, const TokenizedText& tokens, std::string_view name,
                             std::string_view newValue, int capacity, ValueQuotes quotes) {
    const std::string_view tagText = tokens.text;
    const std::size_t begin = out.size();
    LookupState state = LookupState::Searching;
    std::size_t copied = 0;
    for (const auto& t : tokens.tokens) {
        if (!stepLookup(state, t.token, name)) continue;
        // The stored start and end take the place of the positions noted while scanning; the
        // stretches are the same as in the text overload.
        out.append(tagText.substr(copied, t.start - copied));
        const char quote = quoteForValue(t.token, newValue, quotes);
        if (quote) out += quote;
        out.append(newValue);
        if (quote) out += quote;
        copied = t.end;
    }
    out.append(tagText.substr(copied));
    // Only the last token can be a quote left open; it is closed unless it was replaced.
    if (!tokens.tokens.empty() && copied < tagText.size()) {
        const AttributeToken& last = tokens.tokens.back().token;
        if (last.kind == AttributeTokenKind::Quoted && !last.closed) out += last.quote;
    }
    if (capacity >= 2 && out.size() - begin <= static_cast<std::size_t>(capacity - 2)) return;
    out.resize(begin);
    // The rebuild reads the text afresh rather than the stored tokens, so the text must still be
    // alive here.
    out += rebuildByTokens(tagText, name, newValue, capacity, quotes);
}

std::string replaceAttribute(std::string_view tagText, std::string_view name, std::string_view newValue,
                             int capacity, ValueQuotes quotes) {
    std::string out;
    // The extra bytes leave room for added quotes; several replaced occurrences may still make the
    // string grow.
    out.reserve(tagText.size() + newValue.size() + 8);
    appendReplacedAttribute(out, tagText, name, newValue, capacity, quotes);
    return out;
}

}  // namespace arv
