#include "http/www_authenticate.h"

#include "http/response.h"
#include "support/strings.h"

namespace arv {
namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken68Char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~+/").find(c) != std::string_view::npos;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A cursor over one field value.
struct Reader {
    std::string_view text;
    std::size_t at = 0;

    [[nodiscard]] bool done() const { return at >= text.size(); }
    [[nodiscard]] char peek(std::size_t ahead = 0) const {
        return at + ahead < text.size() ? text[at + ahead] : '\0';
    }
    void skipBlanks() {
        while (!done() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    void skipBlanksAndCommas() {
        while (!done() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',')) ++at;
    }
    std::string_view token() {
        const std::size_t from = at;
        while (!done() && isTokenChar(text[at])) ++at;
        return text.substr(from, at - from);
    }
    // After the opening quote: the string up to its closing quote, escapes undone. False when the
    // value ends before the closing quote.
    bool quoted(std::string& out) {
        out.clear();
        while (!done()) {
            const char c = text[at++];
            if (c == '"') return true;
            if (c == '\\') {
                if (done()) return false;
                out += text[at++];
            } else {
                out += c;
            }
        }
        return false;
    }
};

// Whether a parameter ("name =") starts at the reader, without moving it.
bool atParameter(const Reader& reader) {
    Reader look = reader;
    if (look.token().empty()) return false;
    look.skipBlanks();
    if (look.peek() != '=') return false;
    // "abc=" followed by the end or a comma is a token68 ending in padding.
    ++look.at;
    look.skipBlanks();
    return !look.done() && look.peek() != ',' && look.peek() != '=';
}

// A token68 at the reader (its padding included), when one stands there alone.
bool readToken68(Reader& reader, std::string& out) {
    Reader look = reader;
    const std::size_t from = look.at;
    while (!look.done() && isToken68Char(look.peek())) ++look.at;
    if (look.at == from) return false;
    while (look.peek() == '=') ++look.at;
    const std::size_t end = look.at;
    look.skipBlanks();
    if (!look.done() && look.peek() != ',') return false;
    out.assign(look.text.substr(from, end - from));
    reader = look;
    return true;
}

}  // namespace

std::optional<std::string> AuthChallenge::param(std::string_view name) const {
    for (const auto& [key, value] : Params)
        if (equalNoCase(key, name)) return value;
    return std::nullopt;
}

void parseChallenges(std::string_view fieldValue, std::vector<AuthChallenge>& out) {
    Reader reader{fieldValue};
    while (static_cast<int>(out.size()) < MaxChallenges) {
        reader.skipBlanksAndCommas();
        if (reader.done()) return;
        const std::string_view scheme = reader.token();
        if (scheme.empty()) return;  // not a challenge: the rest cannot be read
        AuthChallenge challenge;
        challenge.Scheme = lowered(scheme);
        reader.skipBlanks();
        if (!atParameter(reader)) (void)readToken68(reader, challenge.Token68);
        while (challenge.Token68.empty() && atParameter(reader)) {
            std::string name = lowered(reader.token());
            reader.skipBlanks();
            ++reader.at;  // the "="
            reader.skipBlanks();
            std::string value;
            if (reader.peek() == '"') {
                ++reader.at;
                if (!reader.quoted(value)) {
                    out.push_back(std::move(challenge));
                    return;
                }
            } else {
                value.assign(reader.token());
            }
            if (static_cast<int>(challenge.Params.size()) < MaxChallengeParams)
                challenge.Params.emplace_back(std::move(name), std::move(value));
            reader.skipBlanks();
            if (reader.peek() != ',') break;
            // A comma: another parameter of this challenge, or the next challenge.
            reader.skipBlanksAndCommas();
        }
        out.push_back(std::move(challenge));
        reader.skipBlanks();
        // Something that is neither a parameter nor a comma: the rest cannot be read.
        if (!reader.done() && reader.peek() != ',' && !isTokenChar(reader.peek())) return;
    }
}

std::vector<AuthChallenge> headerChallenges(std::string_view header, std::string_view fieldName) {
    std::vector<AuthChallenge> challenges;
    forEachHeaderField(fieldName, header, [&](std::string_view value) {
        parseChallenges(value, challenges);
        return static_cast<int>(challenges.size()) < MaxChallenges;
    });
    return challenges;
}

}  // namespace arv
