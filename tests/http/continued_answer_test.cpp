// The answers to a request for the rest of a partial file (Range: bytes=100-): which continue it,
// which start it afresh, and the header fields such a request sends.
#include <gtest/gtest.h>

#include <string>

#include "http/answer.h"
#include "http/request.h"

namespace arv {
namespace {

// Builds the state of a fetch that already holds the first `from` bytes. Zero stands for a fetch
// that asked for no range, which the end of the first test relies on.
AnswerContext continuing(std::int64_t from) {
    AnswerContext context;
    context.WorkingAddress = "http://site.test/big.bin";
    context.Http11 = true;
    context.HasConnection = true;
    context.RedirectLimit = 20;
    context.ResumeFrom = from;
    return context;
}

// Appending is right only if the answer begins at the first missing byte and runs to the known end
// of the file. For 100 bytes held, 100-299/300 qualifies: it starts at 100, its last byte 299 is
// one short of 300, and a declared length must be 299 - 100 + 1 = 200.
TEST(ContinuedAnswer, OnlyA206ForExactlyTheRestIsAppended) {
    struct Case {
        const char* name;
        std::string header;
        AnswerAction action;
        bool resumed;
        std::int64_t complete;
    };
    // The order matters, because the checks after the loop pick entries 0 and 9 by index. A
    // complete length of -1 marks rows where it is not compared.
    const Case cases[] = {
        {"the rest",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-299/300\r\nContent-Length: 200\r\n\r\n",
         AnswerAction::Accept, true, 300},
        {"the rest, chunked",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-299/300\r\nTransfer-Encoding: chunked\r\n\r\n",
         AnswerAction::Accept, true, 300},
        {"another start",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-299/300\r\nContent-Length: 300\r\n\r\n",
         AnswerAction::Restart, false, -1},
        {"not to the end",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-199/300\r\nContent-Length: 100\r\n\r\n",
         AnswerAction::Restart, false, -1},
        {"unknown length",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-299/*\r\nContent-Length: 200\r\n\r\n",
         AnswerAction::Restart, false, -1},
        {"body of another length",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-299/300\r\nContent-Length: 150\r\n\r\n",
         AnswerAction::Restart, false, -1},
        {"no range", "HTTP/1.1 206 Partial\r\nContent-Length: 200\r\n\r\n", AnswerAction::Restart, false, -1},
        {"several ranges", "HTTP/1.1 206 Partial\r\nContent-Type: multipart/byteranges; boundary=x\r\n\r\n",
         AnswerAction::Restart, false, -1},
        {"coded",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-299/300\r\nContent-Encoding: "
         "gzip\r\nContent-Length: 200\r\n\r\n",
         AnswerAction::Restart, false, -1},
        {"range not satisfiable", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */80\r\n\r\n",
         AnswerAction::Restart, false, -1},
        {"whole file (range ignored or file changed)", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n",
         AnswerAction::Accept, false, 500},
        {"gone", "HTTP/1.1 404 Not Found\r\n\r\n", AnswerAction::Refuse, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnswerDecision answer = decideAnswer(c.header, continuing(100));
        EXPECT_EQ(answer.Action, c.action);
        EXPECT_EQ(answer.Resumed, c.resumed);
        // The length is compared only for accepted answers. For a resumed one it is the whole
        // file, 300, and not the 200 bytes of this body.
        if (c.action == AnswerAction::Accept) {
            EXPECT_EQ(answer.CompleteLength, c.complete);
        }
    }
    // Not asked for a range, a 206 is taken as before and a 416 fails.
    EXPECT_EQ(decideAnswer(cases[0].header, continuing(0)).Action, AnswerAction::Accept);
    EXPECT_FALSE(decideAnswer(cases[0].header, continuing(0)).Resumed);
    EXPECT_EQ(decideAnswer(cases[9].header, continuing(0)).Action, AnswerAction::Refuse);
}

// Changes one condition at a time on the same request: no offset, then offset with validator, then
// no validator, then the older protocol version. Only the second may send a Range field.
TEST(ContinuedAnswer, TheRequestAsksForTheRestInTheIdentityCodingOnly) {
    FetchRequest request;
    FetchSettings settings;
    settings.Http11 = true;
    prepareFetchRequest(request, "http://site.test/big.bin", settings);
    request.WorkingAddress = request.Address;
    std::string whole;
    composeRequestFor(request, nullptr, whole);
    EXPECT_EQ(whole.find("Range:"), std::string::npos);
    EXPECT_EQ(whole.find("Accept-Encoding: identity\r\n"), std::string::npos);

    request.ResumeFrom = 4096;
    request.IfRange = "\"v1\"";
    std::string rest;
    composeRequestFor(request, nullptr, rest);
    // The range is open-ended and starts at the offset itself, since 4096 bytes held are numbered
    // 0 to 4095. The validator is sent with its quotes, and If-Range directly follows Range.
    EXPECT_NE(rest.find("\r\nRange: bytes=4096-\r\nIf-Range: \"v1\"\r\n"), std::string::npos) << rest;
    // Offsets count bytes of the uncoded file, so a compressed rest could not be joined to it; the
    // "coded" case above restarts for that reason.
    EXPECT_NE(rest.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << rest;

    // Without a validator the rest could come from another version of the file: nothing is asked.
    request.IfRange.clear();
    // The string still holds the previous request, so this also requires composing to replace the
    // old text rather than append to it.
    composeRequestFor(request, nullptr, rest);
    EXPECT_EQ(rest.find("Range:"), std::string::npos);
    // HTTP/1.0 keeps its old request.
    request.IfRange = "\"v1\"";
    // The validator is back in place, which leaves the protocol version as the sole reason for the
    // missing Range.
    request.Http11 = false;
    composeRequestFor(request, nullptr, rest);
    EXPECT_EQ(rest.find("Range:"), std::string::npos);
}

}  // namespace
}  // namespace arv
