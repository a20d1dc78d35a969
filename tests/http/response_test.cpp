/*
 * Runs the response header parser over literal texts and compares the results with answers worked
 * out by hand. Three free functions are driven separately: one measures where the header stops,
 * one reads the status number and one copies out a field's value. The tests share no state, so
 * their order does not matter.
 */
#include "http/response.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

int end(std::string_view text) { return findHeaderEnd(text.data(), static_cast<int>(text.size())); }

TEST(ResponseTest, HeaderEndPrefersCrLfCrLfThenLfLfThenCrCr) {
    // The result is the offset just past the blank line, or 0 without one. Here 15 bytes of status
    // line, 2 of line end, 4 of field and 4 of CR LF CR LF make 25. In the fourth text a search
    // for LF LF would stop at 3, but the CR LF CR LF further on takes precedence and gives 8.
    EXPECT_EQ(end("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"), 25);
    EXPECT_EQ(end("HTTP/1.0 200 OK\nA: b\n\nbody"), 22);
    EXPECT_EQ(end("HTTP/1.0 200 OK\rA: b\r\rbody"), 22);
    EXPECT_EQ(end("A\n\nB\r\n\r\n"), 8);  // preference, not position
    EXPECT_EQ(end("HTTP/1.0 200 OK\r\nA: b\r\n"), 0);
    EXPECT_EQ(end(""), 0);
}

TEST(ResponseTest, StatusCodes) {
    // The number is the second word, whatever the protocol is called, and three digits of it
    // count, so 2000 reads as 200. Without digits there the answer is 0.
    const std::pair<std::string_view, int> cases[] = {
        {"HTTP/1.0 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.1 304\r\n\r\n", 304},
        {"HTTP/1.0 2000 Big\r\n\r\n", 200},
        {"ICY 200 OK\r\n\r\n", 200},
        {"", 0},
        {"garbage\r\n\r\n", 0},
        {"HTTP/1.0 abc\r\n\r\n", 0},
    };
    for (const auto& [header, code] : cases) EXPECT_EQ(parseStatusCode(header), code) << header;
}

TEST(ResponseTest, FieldLookup) {
    const std::string_view crlf =
        "HTTP/1.0 200 OK\r\n"
        "Content-Type: text/html; charset=iso-8859-1\r\n"
        "Location:   http://example/\r\n"
        "Content-Length : 5\r\n"
        "X-Folded: first\r\n"
        "  second\r\n"
        "Content-Length: 12\r\n"
        "content-length: 99\r\n"
        "\r\n";
    struct Case {
        std::string_view header;
        std::string_view name;
        int capacity;
        bool found;
        std::string_view value;
    };
    const Case cases[] = {
        {crlf, "content-type", 100, true, "text/html; charset=iso-8859-1"},
        {crlf, "CONTENT-TYPE", 10, true, "text/html"},  // cut to capacity - 1
        {crlf, "Location", 2000, true, "http://example/"},
        {crlf, "Content-Length", 10, true, "12"},  // "Content-Length :" is another name; first wins
        {crlf, "X-Folded", 100, true, "second"},
        {crlf, "Missing", 100, false, ""},
        {"", "Content-Type", 10, false, ""},
        {"HTTP/1.0 200 OK\nContent-Type: text/plain\nA: b\n\n", "Content-Type", 100, true, "text/plain"},
        // A CR LF further on wins over the LF line ends before it.
        {"HTTP/1.0 200 OK\r\nLocation: /x\nA: b\r\n\r\n", "Location", 100, true, "/x\nA: b"},
        // ... and the status line's own end runs on to it too, leaving no fields.
        {"HTTP/1.0 200 OK\nLocation: /x\nA: b\r\n\r\n", "Location", 100, false, ""},
        {"HTTP/1.0 200 OK", "Content-Type", 100, false, ""},  // no line end after the status
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        std::string value = "unchanged";
        EXPECT_EQ(findHeaderField(value, c.capacity, c.name, c.header), c.found);
        // For a missing field just the return value is pinned, not what the call leaves in value.
        if (c.found) {
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
}  // namespace arv
