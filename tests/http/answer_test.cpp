/*
 * Gives decideAnswer a raw response header and an AnswerContext, and checks the decision it
 * returns. The context carries what the header cannot tell: the address asked for, the method, the
 * redirections and interim answers so far, and the state of credentials and connection. The
 * decision combines an action with a failure reason, the framing of the body, whether the
 * connection can be kept, and the fields worth keeping. Tests start from one plain context and
 * change only the fields they are about, so a different result can be traced to that change.
 */
#include "http/answer.h"

#include <gtest/gtest.h>

#include <string>

namespace arv {
namespace {

// The baseline is an HTTP/1.1 request on an open connection, with other fields left at their
// defaults. The address has a directory and a file name so that relative and rooted Locations
// resolve differently: other.htm goes to /dir/other.htm, /new.htm to the root.
AnswerContext plainContext() {
    AnswerContext context;
    context.WorkingAddress = "http://site.test/dir/page.htm";
    context.Http11 = true;
    context.HasConnection = true;
    context.RedirectLimit = 20;
    return context;
}

TEST(AnswerTest, EachStatusLeadsToOneAction) {
    struct Case {
        const char* name;
        std::string header;
        AnswerAction action;
        FailureReason failure;
    };
    // Following needs both a suitable code and a Location. A 301 or 308 without one fails as
    // BadRedirection, while 300 and 305 fail as HttpStatus although they carry one. 101 is kept
    // apart from the interim answers, and a header without a readable status line counts as
    // NoAnswer.
    const Case cases[] = {
        {"ok", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", AnswerAction::Accept, FailureReason::None},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", AnswerAction::Accept, FailureReason::None},
        {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\n", AnswerAction::NotModified, FailureReason::None},
        {"continue", "HTTP/1.1 100 Continue\r\n\r\n", AnswerAction::Interim, FailureReason::None},
        {"switching is no interim", "HTTP/1.1 101 Switching\r\n\r\n", AnswerAction::Refuse,
         FailureReason::HttpStatus},
        {"moved", "HTTP/1.1 301 Moved\r\nLocation: /new.htm\r\n\r\n", AnswerAction::Redirect,
         FailureReason::None},
        {"found", "HTTP/1.1 302 Found\r\nLocation: other.htm\r\n\r\n", AnswerAction::Redirect,
         FailureReason::None},
        {"moved nowhere", "HTTP/1.1 301 Moved\r\n\r\n", AnswerAction::Refuse, FailureReason::BadRedirection},
        {"see other", "HTTP/1.1 303 See Other\r\nLocation: /x\r\n\r\n", AnswerAction::Redirect,
         FailureReason::None},
        {"temporary", "HTTP/1.1 307 Temporary\r\nLocation: /x\r\n\r\n", AnswerAction::Redirect,
         FailureReason::None},
        {"permanent", "HTTP/1.1 308 Permanent\r\nLocation: /x\r\n\r\n", AnswerAction::Redirect,
         FailureReason::None},
        {"308 nowhere", "HTTP/1.1 308 Permanent\r\n\r\n", AnswerAction::Refuse,
         FailureReason::BadRedirection},
        {"multiple choices is not followed", "HTTP/1.1 300 Choices\r\nLocation: /x\r\n\r\n",
         AnswerAction::Refuse, FailureReason::HttpStatus},
        {"use proxy is not followed", "HTTP/1.1 305 Proxy\r\nLocation: /x\r\n\r\n", AnswerAction::Refuse,
         FailureReason::HttpStatus},
        {"401 without credentials", "HTTP/1.1 401 No\r\n\r\n", AnswerAction::Refuse,
         FailureReason::HttpStatus},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", AnswerAction::Refuse, FailureReason::HttpStatus},
        {"no status", "garbage\r\n\r\n", AnswerAction::Refuse, FailureReason::NoAnswer},
        {"empty", "", AnswerAction::Refuse, FailureReason::NoAnswer},
    };
    for (const Case& c : cases) {
        // The trace adds the case name to a failure message; without it a failed row could not be
        // told from its neighbours.
        SCOPED_TRACE(c.name);
        const AnswerDecision answer = decideAnswer(c.header, plainContext());
        EXPECT_EQ(answer.Action, c.action);
        EXPECT_EQ(answer.Failure, c.failure);
    }
}

TEST(AnswerTest, TheFramingAndTheConnectionFollowTheHeader) {
    struct Case {
        const char* name;
        std::string header;
        BodyFraming framing;
        std::uint64_t length;
        bool keepAlive;
    };
    // Chunked wins over Content-Length, and Length then stays 0. A body read to the close can
    // never keep its connection, because the close is what ends it. An unreadable length beside
    // chunked costs the connection but not the answer. A 304 has no body even when it declares 9
    // bytes, while a redirection keeps its framing, so its 4 bytes can be accounted for before the
    // connection is used again.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", BodyFraming::Length, 12, true},
        {"chunked beats length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
         BodyFraming::Chunked, 0, true},
        {"other coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", BodyFraming::ToClose,
         0, false},
        {"nothing", "HTTP/1.1 200 OK\r\n\r\n", BodyFraming::ToClose, 0, false},
        {"bad length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: x\r\n\r\n",
         BodyFraming::Chunked, 0, false},
        {"close", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: keep-alive, close\r\n\r\n",
         BodyFraming::Length, 1, false},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n", BodyFraming::Length, 1, false},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", BodyFraming::None, 0,
         true},
        {"redirection", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 4\r\n\r\n",
         BodyFraming::Length, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnswerDecision answer = decideAnswer(c.header, plainContext());
        EXPECT_EQ(answer.Framing, c.framing);
        EXPECT_EQ(answer.Length, c.length);
        EXPECT_EQ(answer.KeepAlive, c.keepAlive);
    }
    // An HTTP/1.0 request keeps nothing and undoes no coding, whatever the answer says.
    AnswerContext old = plainContext();
    old.Http11 = false;
    // The answer still says HTTP/1.1 and has a usable length, so only the request's version can
    // cause the refusal to keep the connection or decode.
    const AnswerDecision answer =
        decideAnswer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Encoding: gzip\r\n\r\n", old);
    EXPECT_FALSE(answer.KeepAlive);
    EXPECT_EQ(answer.Coding, ContentCoding::Identity);
    // The counterpart: with an HTTP/1.1 request the same coding is recognised, so Identity above
    // does not come from an unknown label.
    EXPECT_EQ(decideAnswer("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n", plainContext()).Coding,
              ContentCoding::Gzip);
}

// A length that cannot be read, or lengths that differ, leave the body's end unknown: the answer is
// refused whatever its status, so that nothing of it is stored and its connection is closed. The
// same length given twice is one length.
TEST(AnswerTest, ALengthThatCannotBeReadRefusesTheAnswer) {
    struct Case {
        const char* name;
        std::string fields;
        bool refused;
        std::uint64_t length;  // when accepted
    };
    // Larger than 18446744073709551615, the largest 64-bit value, so a parser that wraps around
    // would get a plausible but wrong number.
    const std::string huge = "99999999999999999999999";
    // The largest length is 2^63 - 1: 9223372036854775807 passes and one more is refused, although
    // it would fit an unsigned 64-bit number. The value counts and not the number of digits, so 80
    // behind a long row of zeros is still 80. Lists are compared element by element: "80, 80" is
    // one length, "80, 5" a conflict, and "80," fails on its empty element.
    const Case cases[] = {
        {"past 64 bits", "Content-Length: " + huge + "\r\n", true, 0},
        {"past 63 bits", "Content-Length: 9223372036854775808\r\n", true, 0},
        {"negative", "Content-Length: -5\r\n", true, 0},
        {"digits then letters", "Content-Length: 12abc\r\n", true, 0},
        {"a plus sign", "Content-Length: +80\r\n", true, 0},
        {"two lengths in one field", "Content-Length: 80, 5\r\n", true, 0},
        {"two fields that differ", "Content-Length: 80\r\nContent-Length: 5\r\n", true, 0},
        {"an empty value", "Content-Length: \r\n", true, 0},
        {"an empty element", "Content-Length: 80,\r\n", true, 0},
        {"a blank inside", "Content-Length: 8 0\r\n", true, 0},
        {"the largest length", "Content-Length: 9223372036854775807\r\n", false, 9223372036854775807u},
        {"the same length twice in one field", "Content-Length: 80, 80\r\n", false, 80},
        {"two equal fields", "Content-Length: 80\r\ncontent-length:80\r\n", false, 80},
        {"leading zeros", "Content-Length: 00000000000000000000080\r\n", false, 80},
        {"blanks around", "Content-Length: \t 7 \r\n", false, 7},
    };
    for (const Case& c : cases) {
        // The three statuses would otherwise be accepted, followed and refused, which shows that
        // the length is judged in each of these paths. The 302 entry carries its Location line
        // within the status text.
        for (const char* status : {"200 OK", "302 Found\r\nLocation: /x", "404 Not Found"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + status);
            // The fields bring their own line end, so the last "\r\n" added here is the blank line
            // that closes the header.
            const AnswerDecision answer =
                decideAnswer("HTTP/1.1 " + std::string(status) + "\r\n" + c.fields + "\r\n", plainContext());
            // LengthWords tells a refusal over the length from one over the status. For 404 the
            // action is Refuse either way, so the action alone would prove nothing.
            EXPECT_EQ(!answer.LengthWords.empty(), c.refused);
            if (c.refused) {
                EXPECT_EQ(answer.Action, AnswerAction::Refuse);
                // NoAnswer is expected for the 404 too, where a readable length would leave
                // HttpStatus: the length takes precedence over the status.
                EXPECT_EQ(answer.Failure, FailureReason::NoAnswer);
                EXPECT_FALSE(answer.KeepAlive);
            } else {
                // These hold for the refused 404 as well. An error answer with a sound length
                // keeps its framing, and its connection stays usable.
                EXPECT_EQ(answer.Framing, BodyFraming::Length);
                EXPECT_EQ(answer.Length, c.length);
                EXPECT_TRUE(answer.KeepAlive);
            }
        }
    }
    // The words differ by cause: each of these two lengths can be read on its own, and only
    // together do they conflict. In the next check the value itself is malformed.
    EXPECT_EQ(
        decideAnswer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", plainContext())
            .LengthWords,
        "the answer declares two different lengths");
    EXPECT_EQ(decideAnswer("HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", plainContext()).LengthWords,
              "the answer's Content-Length cannot be read");
    // Chunked framing stands whatever the length says, and an answer without a body needs none.
    for (const char* header :
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1, 2\r\n\r\n",
          "HTTP/1.1 304 Not Modified\r\nContent-Length: -1\r\n\r\n",
          "HTTP/1.1 204 No Content\r\nContent-Length: 12abc\r\n\r\n"}) {
        SCOPED_TRACE(header);
        const AnswerDecision answer = decideAnswer(header, plainContext());
        EXPECT_NE(answer.Action, AnswerAction::Refuse);
        // The bad length is not needed to find the end of the body here, so the answer stands, but
        // the connection is still given up.
        EXPECT_FALSE(answer.KeepAlive);
    }
}

// A file compressed in itself and labelled gzip is kept as sent; anything else labelled gzip is
// decoded, and another coding on such a file is still undone.
TEST(AnswerTest, GzipOnACompressedFileNamesTheFile) {
    struct Case {
        const char* address;
        const char* type;
        const char* coding;
        ContentCoding expected;
    };
    // Either the address or the type is enough. The extension is taken from the path alone:
    // TOOL.TGZ?mirror=2 matches, while page.htm?file=a.gz and the directory /gz/ do not. The type
    // is compared without its parameters and without regard to case, so "Application/X-Gzip;
    // name=a" matches. The last two rows show that the exception is for gzip only: br and zstd on
    // a .tar.gz are still decoded.
    const Case cases[] = {
        {"http://h.test/dist/tool-1.2.tar.gz", "application/octet-stream", "gzip", ContentCoding::Identity},
        {"http://h.test/dist/TOOL.TGZ?mirror=2", "", "x-gzip", ContentCoding::Identity},
        {"http://h.test/a.bz2", "", "gzip", ContentCoding::Identity},
        {"http://h.test/a.xz#part", "", "gzip", ContentCoding::Identity},
        {"http://h.test/a.zst", "", "gzip", ContentCoding::Identity},
        {"http://h.test/a.zip", "", "gzip", ContentCoding::Identity},
        {"http://h.test/download?id=7", "application/gzip", "gzip", ContentCoding::Identity},
        {"http://h.test/download", "Application/X-Gzip; name=a", "gzip", ContentCoding::Identity},
        {"http://h.test/download", "application/x-tar", "gzip", ContentCoding::Identity},
        {"http://h.test/download", "application/zip", "gzip", ContentCoding::Identity},
        {"http://h.test/download", "application/x-bzip2", "gzip", ContentCoding::Identity},
        {"http://h.test/download", "application/x-xz", "gzip", ContentCoding::Identity},
        {"http://h.test/download", "application/zstd", "gzip", ContentCoding::Identity},
        {"http://h.test/page.htm", "text/html", "gzip", ContentCoding::Gzip},
        {"http://h.test/data.json", "application/json", "gzip", ContentCoding::Gzip},
        {"http://h.test/gz/page.htm", "text/html", "gzip", ContentCoding::Gzip},
        {"http://h.test/page.htm?file=a.gz", "text/html", "gzip", ContentCoding::Gzip},
        {"http://h.test/tool.tar.gz", "application/gzip", "br", ContentCoding::Brotli},
        {"http://h.test/tool.tar.gz", "application/gzip", "zstd", ContentCoding::Zstd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.type + " " + c.coding);
        AnswerContext context = plainContext();
        context.WorkingAddress = c.address;
        std::string header = "HTTP/1.1 200 OK\r\nContent-Encoding: " + std::string(c.coding) + "\r\n";
        // An empty type means that the field is absent, which leaves the address to decide; it is
        // not sent with an empty value.
        if (*c.type != '\0') header += "Content-Type: " + std::string(c.type) + "\r\n";
        EXPECT_EQ(decideAnswer(header + "Content-Length: 3\r\n\r\n", context).Coding, c.expected);
    }
}

TEST(AnswerTest, AnAcceptedAnswerSaysWhatItIs) {
    // The type is recognised as HTML despite its charset parameter, yet ContentType keeps the
    // whole value. The ETag loses the blank after it but keeps its quotes, which are part of the
    // tag.
    const AnswerDecision answer = decideAnswer(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nETag: \"v1\" \r\n\r\n", plainContext());
    EXPECT_TRUE(answer.IsHtml);
    EXPECT_EQ(answer.ContentType, "text/html; charset=utf-8");
    EXPECT_EQ(answer.ETag, "\"v1\"");
    EXPECT_FALSE(decideAnswer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", plainContext()).IsHtml);
    // Retry-After is read only where it means "ask again later".
    EXPECT_EQ(decideAnswer("HTTP/1.1 503 Busy\r\nRetry-After: 7\r\n\r\n", plainContext()).RetryAfter, "7");
    EXPECT_EQ(decideAnswer("HTTP/1.1 500 Err\r\nRetry-After: 7\r\n\r\n", plainContext()).RetryAfter, "");
}

TEST(AnswerTest, RedirectionsResolveAgainstTheWorkingAddressUpToTheLimit) {
    AnswerContext context = plainContext();
    const std::string header = "HTTP/1.1 302 Found\r\nLocation: other.htm\r\n\r\n";
    EXPECT_EQ(decideAnswer(header, context).Target, "http://site.test/dir/other.htm");
    // Reaching the limit is already too many: with 20 redirections counted and a limit of 20, the
    // next one is refused though its Location is good.
    context.Redirects = context.RedirectLimit;
    const AnswerDecision tooMany = decideAnswer(header, context);
    EXPECT_EQ(tooMany.Action, AnswerAction::Refuse);
    EXPECT_EQ(tooMany.Failure, FailureReason::TooManyRedirections);
    // Only a web address free of line breaks is followed.
    const AnswerDecision mail =
        decideAnswer("HTTP/1.1 301 M\r\nLocation: mailto:a@b.test\r\n\r\n", plainContext());
    // The Location is present and well formed, but mailto is no web scheme, so it fails with the
    // same reason as a missing one.
    EXPECT_EQ(mail.Failure, FailureReason::BadRedirection);
}

TEST(AnswerTest, ARedirectionKeepsOrChangesTheMethodByItsCode) {
    using M = RequestMethod;
    struct Case {
        int status;
        M method;
        M next;
    };
    // A POST becomes a GET on 301, 302 and 303 and stays a POST on 307 and 308. HEAD remains HEAD
    // even on 303, since turning it into a GET would fetch a body nobody asked for.
    const Case cases[] = {
        {301, M::Get, M::Get},   {302, M::Get, M::Get},   {303, M::Get, M::Get},   {307, M::Get, M::Get},
        {308, M::Get, M::Get},   {301, M::Post, M::Get},  {302, M::Post, M::Get},  {303, M::Post, M::Get},
        {307, M::Post, M::Post}, {308, M::Post, M::Post}, {303, M::Head, M::Head}, {308, M::Head, M::Head},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(static_cast<int>(c.method)));
        AnswerContext context = plainContext();
        context.Method = c.method;
        const std::string header = "HTTP/1.1 " + std::to_string(c.status) + " R\r\nLocation: /next\r\n\r\n";
        const AnswerDecision answer = decideAnswer(header, context);
        // The target fields mean something only for a redirection, so a wrong action ends the test
        // here instead of adding misleading failures below.
        ASSERT_EQ(answer.Action, AnswerAction::Redirect);
        EXPECT_EQ(answer.TargetMethod, c.next);
        // The body travels only with a request that is still a POST. After 303 turns a POST into a
        // GET there is nothing left to send it with.
        EXPECT_EQ(answer.KeepsBody, c.next == M::Post);
        EXPECT_EQ(answer.Target, "http://site.test/next");
    }
}

TEST(AnswerTest, ARedirectionBackToAnAddressAskedForIsALoop) {
    AnswerContext context = plainContext();
    // The working address, /dir/page.htm, is deliberately not in this list. The page.htm case
    // below must still be a loop, so the decision has to compare the target with the current
    // address as well as the earlier ones. The array stays in scope for all the decisions that use
    // it.
    const std::string earlier[] = {"http://site.test/start", "http://site.test/dir/middle.htm"};
    context.Earlier = earlier;
    struct Case {
        const char* location;
        FailureReason failure;
    };
    const Case cases[] = {
        {"page.htm", FailureReason::RedirectionLoop},      // to itself
        {"/start", FailureReason::RedirectionLoop},        // to the first
        {"middle.htm", FailureReason::RedirectionLoop},    // to one between
        {"/start?again", FailureReason::None},             // another address
        {"http://other.test/start", FailureReason::None},  // another site
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const AnswerDecision answer =
            decideAnswer(std::string("HTTP/1.1 308 P\r\nLocation: ") + c.location + "\r\n\r\n", context);
        EXPECT_EQ(answer.Failure, c.failure);
        EXPECT_EQ(answer.Action,
                  c.failure == FailureReason::None ? AnswerAction::Redirect : AnswerAction::Refuse);
    }
    // A POST sent back to its own address as a GET asks for something else.
    context.Method = RequestMethod::Post;
    EXPECT_EQ(decideAnswer("HTTP/1.1 303 S\r\nLocation: page.htm\r\n\r\n", context).Action,
              AnswerAction::Redirect);
    // 307 keeps the POST, so this would repeat the same request to the same address, unlike the
    // 303 just above.
    EXPECT_EQ(decideAnswer("HTTP/1.1 307 T\r\nLocation: page.htm\r\n\r\n", context).Failure,
              FailureReason::RedirectionLoop);
}

TEST(AnswerTest, TheFieldsThatNameAndGovernTheFileAreKept) {
    // Repeated X-Robots-Tag fields are gathered in order, one per line, whatever the case of the
    // field name. Blanks around a value are trimmed and the empty third field adds no line, which
    // gives "noindex\notherbot: nofollow".
    const AnswerDecision answer = decideAnswer(
        "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"r.pdf\"\r\n"
        "X-Robots-Tag: noindex\r\nx-robots-tag:  otherbot: nofollow \r\nX-Robots-Tag:\r\n\r\n",
        plainContext());
    EXPECT_EQ(answer.ContentDisposition, "attachment; filename=\"r.pdf\"");
    EXPECT_EQ(answer.RobotsTag, "noindex\notherbot: nofollow");
    EXPECT_EQ(decideAnswer("HTTP/1.1 200 OK\r\n\r\n", plainContext()).RobotsTag, "");
}

TEST(AnswerTest, CredentialsGoOnceAndOnlyWhereTheyMay) {
    struct Case {
        bool mayGo;
        bool sent;
        AnswerAction action;
    };
    // Only the first row may authenticate. Once credentials were sent, another 401 means they were
    // not accepted, and sending them again could go on for ever.
    const Case cases[] = {{true, false, AnswerAction::Authenticate},
                          {true, true, AnswerAction::Refuse},
                          {false, false, AnswerAction::Refuse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mayGo) + std::to_string(c.sent));
        AnswerContext context = plainContext();
        context.HasCredentials = true;
        context.CredentialsMayGo = c.mayGo;
        context.CredentialsSent = c.sent;
        const AnswerDecision answer = decideAnswer("HTTP/1.1 401 Who\r\n\r\n", context);
        EXPECT_EQ(answer.Action, c.action);
        // The status is reported whichever action was chosen, so a caller can still see the 401
        // after a refusal.
        EXPECT_EQ(answer.Status, 401);
    }
}

TEST(AnswerTest, InterimAnswersAreLetByOnlyAFewTimesOnAnOpenConnection) {
    AnswerContext context = plainContext();
    const std::string header = "HTTP/1.1 103 Early Hints\r\n\r\n";
    EXPECT_EQ(decideAnswer(header, context).Action, AnswerAction::Interim);
    // The count is compared before the answer is let by: at MaxInterimAnswers the next one is
    // refused, which bounds how long a server can hold back the final answer.
    context.Interim = MaxInterimAnswers;
    EXPECT_EQ(decideAnswer(header, context).Action, AnswerAction::Refuse);
    // The count goes back to 0 so that the missing connection is the only possible cause of the
    // next refusal.
    context.Interim = 0;
    context.HasConnection = false;
    EXPECT_EQ(decideAnswer(header, context).Action, AnswerAction::Refuse);
}

}  // namespace
}  // namespace arv
