/*
 * Cuts a piece of page text into runs of candidate characters and collects those shaped like an
 * address. scanForAddresses makes one pass over the piece through a lookup table and hands runs
 * holding "@" to offer, which applies the limit, the full syntax test and the duplicate test
 * before storing a copy. The syntax test splits at the first "@" and checks both sides piece by
 * piece between dots. Found and Addresses carry over from call to call, so duplicates are caught
 * across pieces.
 */
#include "html/email_collection.h"

#include <memory>
#include <string>

namespace arv {
namespace {

constexpr std::string_view Specials = "<>()[]\\.,;:@\"";

constexpr bool isSpecial(unsigned char c) {
    return c <= 32 || c == 127 || Specials.find(static_cast<char>(c)) != std::string_view::npos;
}

// "." and "@" and every printable ASCII character that is not a special.
constexpr bool candidateByRule(unsigned char c) {
    // Both characters are also in Specials, so they must be accepted before isSpecial is asked, or
    // no run could ever hold an address.
    if (c == '.' || c == '@') return true;
    return c < 128 && !isSpecial(c);
}

// Every byte of every page passes here when the scan is on: a table instead of the rule.
struct CandidateTable {
    bool member[256] = {};
    constexpr CandidateTable() {
        // The counter is an int because an unsigned char would wrap from 255 to 0 and never end
        // the loop.
        for (int c = 0; c < 256; ++c) member[c] = candidateByRule(static_cast<unsigned char>(c));
    }
};
constexpr CandidateTable Candidates;

bool isCandidateChar(unsigned char c) { return Candidates.member[c]; }

bool isAtomChar(unsigned char c) { return c != '.' && c != '@' && isCandidateChar(c); }

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLabelChar(unsigned char c) { return isLetter(c) || isDigit(c) || c == '-'; }

bool isAtom(std::string_view atom) {
    if (atom.empty()) return false;
    for (char c : atom)
        if (!isAtomChar(static_cast<unsigned char>(c))) return false;
    return true;
}

bool isLabel(std::string_view label) {
    if (label.empty()) return false;
    // A label starts with a letter and ends with a letter or digit: "mail2" passes, "2mail" and
    // "mail-" do not. An "@" is no label character, so a second one in an address fails here.
    if (!isLetter(static_cast<unsigned char>(label.front()))) return false;
    unsigned char last = static_cast<unsigned char>(label.back());
    if (!isLetter(last) && !isDigit(last)) return false;
    for (char c : label)
        if (!isLabelChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// Every piece between dots passes the test.
template <class Test>
bool allPieces(std::string_view text, Test test) {
    while (true) {
        std::size_t dot = text.find('.');
        // Empty pieces are tested too, so "a..b" or a leading or trailing dot fails with either
        // test.
        if (!test(text.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

void offer(EmailCollection& collection, std::string_view candidate) {
    if (collection.Found >= collection.Limit) return;
    if (!isValidEmailAddress(candidate)) return;
    if (collection.Addresses.find(candidate) >= 0) return;
    auto element = std::make_unique<std::string>(candidate);
    if (collection.Addresses.add(element) < 0) return;
    ++collection.Found;
}

}  // namespace

EmailCollection::EmailCollection() : EmailCollection(false) {}

EmailCollection::EmailCollection(bool enabled) : Enabled(enabled), Addresses(createStringList(100, 50)) {}

bool isValidEmailAddress(std::string_view candidate) {
    std::size_t at = candidate.find('@');
    if (at == std::string_view::npos) return false;
    std::string_view local = candidate.substr(0, at);
    std::string_view domain = candidate.substr(at + 1);
    if (!allPieces(local, isAtom)) return false;
    if (domain.find('.') == std::string_view::npos) return false;
    return allPieces(domain, isLabel);
}

void scanForAddresses(EmailCollection& collection, std::string_view piece) {
    if (!collection.Enabled) return;
    std::size_t i = 0;
    const std::size_t n = piece.size();
    while (i < n) {
        if (!isCandidateChar(static_cast<unsigned char>(piece[i]))) {
            ++i;
            continue;
        }
        std::size_t start = i;
        bool hasAt = false;
        // In an unbroken run of 300 candidate characters, indexes 0 to 254 form the first
        // candidate, 255 is skipped and the next starts at 256.
        while (i < n && i - start < static_cast<std::size_t>(EmailCandidateMax) &&
               isCandidateChar(static_cast<unsigned char>(piece[i]))) {
            hasAt |= piece[i] == '@';
            ++i;
        }
        std::string_view candidate = piece.substr(start, i - start);
        // The character that ends a candidate never starts the next one, even when it is a
        // candidate character arriving after a full candidate.
        if (i < n) ++i;
        // Most candidates are plain words, which no address can be.
        if (hasAt) offer(collection, candidate);
    }
}

}  // namespace arv
