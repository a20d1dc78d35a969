#include "http/response.h"

#include <cstdlib>

#include "support/strings.h"

namespace arv {
namespace {

constexpr std::size_t None = std::string_view::npos;

// Position just past the first occurrence of needle at or after from, or None.
std::size_t findAfter(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t at = text.find(needle, from);
    return at == None ? None : at + needle.size();
}

// The end of the line from position on: the first CR LF of the rest, else its first LF, else
// its first CR. Gives the position after it and, in contentEnd, where the line's text stops.
std::size_t lineEnd(std::string_view header, std::size_t position, std::size_t& contentEnd) {
    // The marks are tried in turn over the whole rest, not at the nearest break: in "a\nb\r\n" the
    // CR LF wins, and the line ends after b. When no mark is found contentEnd is left untouched.
    for (std::string_view mark : {std::string_view("\r\n"), std::string_view("\n"), std::string_view("\r")}) {
        const std::size_t at = header.find(mark, position);
        if (at != None) {
            contentEnd = at;
            return at + mark.size();
        }
    }
    return None;
}

struct StatusLine {
    int Code = 0;
    std::size_t End = None;  // where the fields begin
};

// For "HTTP/1.1 200 OK\r\n" it passes 8 version characters and one blank, reads "200", and sets
// End to 17, just past the line end.
StatusLine readStatusLine(std::string_view header) {
    StatusLine line;
    std::size_t position = 0;
    int copied = 0;
    while (position < header.size() && header[position] != ' ' && copied < VersionTokenMax) {
        ++position;
        ++copied;
    }
    if (position < header.size() && header[position] == ' ') ++position;
    std::string token;
    while (position < header.size() && header[position] != ' ' &&
           static_cast<int>(token.size()) < StatusTokenMax) {
        token += header[position++];
    }
    // A missing or non-numeric code becomes 0, which the tunnel step treats as no answer from the
    // proxy.
    line.Code = std::atoi(token.c_str());
    std::size_t contentEnd = 0;
    line.End = lineEnd(header, position, contentEnd);
    return line;
}

// Calls visit with the value of each field of that name in order, until it answers false.
template <typename Visit>
void scanFields(std::string_view name, std::string_view header, Visit&& visit) {
    std::size_t position = readStatusLine(header).End;
    if (position == None) return;
    for (;;) {
        const std::size_t nameStart = position;
        int copied = 0;
        while (position < header.size() && header[position] != ':' && copied < FieldNameMax) {
            ++position;
            ++copied;
        }
        if (position >= header.size() || header[position] != ':') return;
        const std::string_view fieldName = header.substr(nameStart, position - nameStart);
        ++position;
        std::string_view value;
        do {
            while (position < header.size() && (header[position] == ' ' || header[position] == '\t'))
                ++position;
            std::size_t contentEnd = 0;
            const std::size_t end = lineEnd(header, position, contentEnd);
            if (end == None) return;
            value = header.substr(position, contentEnd - position);
            if (static_cast<int>(value.size()) > FieldValueMax) value = value.substr(0, FieldValueMax);
            position = end;
        } while (position < header.size() && (header[position] == ' ' || header[position] == '\t'));
        if (equalNoCase(fieldName, name) && !visit(value)) return;
    }
}

}  // namespace

// Answers the header's length with its blank line included, or 0 while that has not arrived.
// "A\r\n\r\nB" gives 5, so B already belongs to the body.
int findHeaderEnd(const char* text, int length) {
    if (text == nullptr || length <= 0) return 0;
    const std::string_view view(text, static_cast<std::size_t>(length));
    for (std::string_view mark :
         {std::string_view("\r\n\r\n"), std::string_view("\n\n"), std::string_view("\r\r")}) {
        const std::size_t end = findAfter(view, mark, 0);
        if (end != None) return static_cast<int>(end);
    }
    return 0;
}

int parseStatusCode(std::string_view header) { return readStatusLine(header).Code; }

bool findHeaderField(std::string& out, int capacity, std::string_view name, std::string_view header) {
    bool found = false;
    scanFields(name, header, [&](std::string_view value) {
        copyToCapacity(out, value, capacity);
        found = true;
        return false;
    });
    return found;
}

void forEachHeaderField(std::string_view name, std::string_view header,
                        const std::function<bool(std::string_view)>& visit) {
    scanFields(name, header, visit);
}

}  // namespace arv
