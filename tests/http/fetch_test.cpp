/*
 * Drives a fetch step by step against small servers on the local machine and checks both ends: the
 * bytes the server logged, and the result, file, memory body and failure reason left behind in the
 * request. A test first sets routes or a handler, then usually calls run(), which starts the fetch
 * and steps it until it is no longer pending. Request, server and local file live through all
 * cases of a test, so logs and events are cleared where counts matter. The abort flag, time-out
 * and host cache lie outside the fixture, so it sets them before and after each test.
 */
#include "http/fetch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "http/request.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::readWholeFile;
using arv::testing::Reply;
using arv::testing::status;

// The bytes are the whole answer, status line included, so a case can leave out the length, break
// off inside the header or place stray characters in it.
Reply raw(std::string bytes) {
    Reply reply;
    reply.Raw = std::move(bytes);
    return reply;
}

// The result is compared byte for byte, so the order and spelling of the header lines count. The
// target is a path, or the whole address when a proxy is asked, and the host includes its port.
// Extra lines must bring their own CRLF, because the last CRLF written here is the blank line that
// ends the header.
std::string expectedRequest(const std::string& target, const std::string& host,
                            const std::string& extraLines = "") {
    return "GET " + target +
           " HTTP/1.0\r\nConnection: Keep-Alive\r\nUser-Agent: Mozilla/3.0b4Gold (WinNT; I)\r\n"
           "Host: " +
           host + "\r\nAccept: */*\r\n" + extraLines + "\r\n";
}

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(3000, true);
        createHostCache();
        clearLookupSlots();
        request.LocalFile = dir.file("out");
        // The event is recorded before the abort is raised, so the phase in which the abort came
        // is itself in the list. Raising it from inside the callback places it exactly in that
        // phase, with no timing involved.
        progress.Callback = [this](FetchProgress& p) {
            events.push_back(p.Kind);
            if (p.Kind == ProgressKind::Resolving) resolved.emplace_back(p.Text);
            if (p.Kind == ProgressKind::Sending) sentTexts.emplace_back(p.Text);
            if (p.Kind == abortAt) setAbort(true);
        };
    }
    // The abort test ends with the flag raised and other tests shorten the time-out, so both are
    // put back here and do not reach whatever runs next.
    void TearDown() override {
        setAbort(false);
        setNetTimeout(0, false);
        createHostCache();
    }

    // Runs the fetch to its result, sleeping on its waits between steps.
    int run(const std::string& address) {
        request.Address = address;
        request.WorkingAddress = address;
        beginFetch(fetch, request, &progress);
        // The counter is a member so that a test can read after the run how many steps were
        // needed, and so tell sleeping from spinning.
        for (steps = 1; steps < 5000; ++steps) {
            const int result = stepFetch(fetch);
            if (result != FetchPending) return result;
            WaitSet waits;
            addFetchWaits(fetch, waits);
            waits.wait(100);
        }
        return -1;
    }

    bool localFileExists() const { return arv::testing::fileExists(request.LocalFile); }

    arv::testing::TempDir dir;
    LocalHttpServer server;
    FetchRequest request;
    FetchProgress progress;
    HttpFetch fetch;
    std::vector<ProgressKind> events;
    std::vector<std::string> resolved;
    std::vector<std::string> sentTexts;
    ProgressKind abortAt = ProgressKind::None;
    int steps = 0;
};

TEST_F(FetchTest, StoresTheBodyAndSendsTheExactRequest) {
    server.route("/a/page.htm", arv::testing::ok("<html>hello</html>"));
    EXPECT_EQ(run(server.url("/a/page.htm")), FetchDone);
    EXPECT_EQ(readWholeFile(request.LocalFile), "<html>hello</html>");
    EXPECT_TRUE(request.IsHtml);
    EXPECT_EQ(request.WorkingAddress, server.url("/a/page.htm"));
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Raw, expectedRequest("/a/page.htm", server.hostPort()));
    EXPECT_EQ(sentTexts, std::vector<std::string>{log[0].Raw});
    EXPECT_EQ(resolved, std::vector<std::string>{"127.0.0.1"});
    // The events in order: one attempt, then the body's start, its block and its end.
    const std::vector<ProgressKind> start = {ProgressKind::Resolving, ProgressKind::Connecting,
                                             ProgressKind::Sending, ProgressKind::RequestSent,
                                             ProgressKind::Receiving};
    // Only the first five events and the last are fixed. How many Receiving events lie between
    // them depends on the pieces in which the body arrives, but at least one must follow the
    // first.
    ASSERT_GE(events.size(), start.size() + 1);
    EXPECT_EQ(std::vector<ProgressKind>(events.begin(), events.begin() + 5), start);
    EXPECT_EQ(events.back(), ProgressKind::Receiving);
    // The body has 18 bytes: 6 for the opening tag, 5 for the word and 7 for the closing tag.
    EXPECT_EQ(progress.Received, 18);
    EXPECT_EQ(progress.Expected, 18);
    // Finished: nothing held any more.
    EXPECT_EQ(fetch.State, FetchState::Idle);
    EXPECT_FALSE(fetch.Block);
    EXPECT_FALSE(fetch.Established);
}

TEST_F(FetchTest, BodyShapes) {
    struct Case {
        const char* name;
        Reply reply;
        int result;
        std::string stored;  // expected file content when the file must exist
    };
    const std::string big(12000, 'b');
    // The server sends 12000 bytes but declares 10000 and does not close, so the fetch has to end
    // by counting. The 2000 surplus bytes must not reach the file.
    Reply longer;  // more bytes than declared, and the connection left open
    longer.Raw = "HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + big;
    longer.HoldOpen = true;
    Reply empty = arv::testing::ok("", "text/plain");
    Reply toClose;  // no length: read to the close
    toClose.Raw = "HTTP/1.0 200 OK\r\n\r\n" + big;
    // Ending after 3000 of 5000 bytes is a failure, yet the bytes that did arrive stay in the
    // file.
    Reply truncated;  // the server closes before the declared length
    truncated.Raw = "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(3000, 't');
    Reply slow = arv::testing::ok(std::string(9000, 's'));
    slow.PieceBytes = 1000;
    slow.PieceDelayMs = 2;
    Reply negative;
    negative.Raw = "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nabc";
    // The order of the cases matters: the last one expects the 9000 bytes stored by the slow case
    // just before it.
    const Case cases[] = {
        {"Content-Length shorter than what is sent", longer, FetchDone, big.substr(0, 10000)},
        {"Content-Length 0", empty, FetchDone, ""},
        {"no Content-Length", toClose, FetchDone, big},
        {"closed before the Content-Length", truncated, FetchFailed, std::string(3000, 't')},
        {"body in slow pieces", slow, FetchDone, std::string(9000, 's')},
        // Refused before a byte is stored: the file keeps what the case before left there.
        {"negative Content-Length is refused", negative, FetchFailed, std::string(9000, 's')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/f", c.reply);
        EXPECT_EQ(run(server.url("/f")), c.result);
        EXPECT_EQ(readWholeFile(request.LocalFile), c.stored);
    }
}

// A body that fits the request's memory stays there and the local file is not touched; one that
// is declared too large, or outgrows the memory on the way, ends whole in the file.
TEST_F(FetchTest, SmallBodiesStayInMemoryAndLargeOnesGoToTheFile) {
    constexpr std::size_t Limit = 10000;
    struct Case {
        const char* name;
        Reply reply;
        int result;
        bool inMemory;
        std::string body;  // in memory, or in the file
    };
    auto unsized = [](const std::string& body) { return raw("HTTP/1.0 200 OK\r\n\r\n" + body); };
    Reply truncated;
    truncated.Raw = "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(3000, 't');
    Reply slow = arv::testing::ok(std::string(9000, 's'));
    slow.PieceBytes = 1000;
    slow.PieceDelayMs = 2;
    // The limit is inclusive: 10000 bytes stay in memory and 10001 go to the file. A body without
    // a length can only be judged while it arrives, so 8000 and 9500 bytes stay while 30000 have
    // to move to the file.
    const Case cases[] = {
        // Ends between two doublings of the buffer: growing it by half again must not double it.
        {"no length, between two doublings", unsized(std::string(9500, 'u')), FetchDone, true,
         std::string(9500, 'u')},
        {"declared and small", arv::testing::ok(std::string(5000, 'a')), FetchDone, true,
         std::string(5000, 'a')},
        {"exactly the limit", arv::testing::ok(std::string(Limit, 'e')), FetchDone, true,
         std::string(Limit, 'e')},
        {"no length, small", unsized(std::string(8000, 'n')), FetchDone, true, std::string(8000, 'n')},
        {"in slow pieces", slow, FetchDone, true, std::string(9000, 's')},
        {"declared too large", arv::testing::ok(std::string(Limit + 1, 'd')), FetchDone, false,
         std::string(Limit + 1, 'd')},
        {"no length, outgrows the memory", unsized(std::string(30000, 'o')), FetchDone, false,
         std::string(30000, 'o')},
        {"cut short", truncated, FetchFailed, false, ""},
    };
    std::string memory;  // kept from case to case, as a slot keeps its buffer from body to body
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // File and memory both start with a marker. The file's must survive when the body stays in
        // memory, and the memory's must be gone, not left in front of the new body.
        arv::testing::writeWholeFile(request.LocalFile, "earlier body");
        memory = "left over";
        request.MemoryBody = &memory;
        request.MemoryBodyLimit = Limit;
        server.route("/m", c.reply);
        EXPECT_EQ(run(server.url("/m")), c.result);
        EXPECT_EQ(request.BodyInMemory, c.inMemory);
        // Capacity is checked rather than size, because a buffer that grows in large steps could
        // reserve more than the limit while holding less.
        EXPECT_LE(memory.capacity(), Limit) << "the memory grew past its limit";
        if (c.inMemory) {
            EXPECT_EQ(memory, c.body);
            EXPECT_EQ(readWholeFile(request.LocalFile), "earlier body");
        } else if (c.result == FetchDone) {
            // For the body that is cut short only the result, the flag and the memory's capacity
            // are checked, not what the file holds.
            EXPECT_EQ(readWholeFile(request.LocalFile), c.body);
        }
    }
}

// The local file is written over, not emptied first: whatever it held before must be gone
// afterwards, whether the new body is longer, shorter, empty or cut short.
TEST_F(FetchTest, AnEarlierLocalFileIsReplacedByExactlyTheNewBody) {
    struct Case {
        const char* name;
        std::string before;
        Reply reply;
        int result;
        std::string stored;
    };
    const std::string large(300000, 'L');  // many more blocks than one step takes
    Reply cut;
    cut.Raw = "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(3000, 'c');
    // Writing over needs a cut at the end: after "new" is written over 9000 bytes, the file must
    // be 3 bytes long. The same holds for a failed fetch, where 3000 new bytes may not be followed
    // by 6000 old ones.
    const Case cases[] = {
        {"shorter body", std::string(9000, 'o'), arv::testing::ok("new"), FetchDone, "new"},
        {"longer body", "old", arv::testing::ok(large), FetchDone, large},
        {"empty body", std::string(5000, 'o'), arv::testing::ok("", "text/plain"), FetchDone, ""},
        {"cut short", std::string(9000, 'o'), cut, FetchFailed, std::string(3000, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arv::testing::writeWholeFile(request.LocalFile, c.before);
        server.route("/r", c.reply);
        EXPECT_EQ(run(server.url("/r")), c.result);
        EXPECT_EQ(readWholeFile(request.LocalFile), c.stored);
    }
}

TEST_F(FetchTest, ABodyWithoutLengthOnAConnectionLeftOpenFailsAtTheIdleTimeout) {
    // Without a length only the close of the connection can end the body, and this server does not
    // close. The fetch must therefore count as failed although bytes have arrived.
    Reply open;
    open.Raw = "HTTP/1.0 200 OK\r\n\r\npartial";
    open.HoldOpen = true;
    server.route("/open", open);
    setNetTimeout(150, true);
    EXPECT_EQ(run(server.url("/open")), FetchFailed);
    EXPECT_LT(steps, 40);  // slept on the socket and its time-out, never spun
}

TEST_F(FetchTest, ContentTypeDecidesTheIsHtmlFlag) {
    // Case and parameters after the semicolon do not matter, but the type itself must match in
    // full: "text/htm" is one letter short and does not count. The false cases come after true
    // ones on the same request, so the flag has to be written by each fetch.
    const std::pair<std::string, bool> cases[] = {{"text/html; charset=iso-8859-1", true},
                                                  {"TEXT/HTML", true},
                                                  {"text/plain", false},
                                                  {"", false},
                                                  {"text/htm", false}};
    for (const auto& [type, isHtml] : cases) {
        SCOPED_TRACE(type);
        server.route("/t", arv::testing::ok("x", type));
        EXPECT_EQ(run(server.url("/t")), FetchDone);
        EXPECT_EQ(request.IsHtml, isHtml);
    }
}

TEST_F(FetchTest, NotModifiedRenewsTheTimeOfAnExistingFileOnly) {
    server.route("/nm", status(304));
    arv::testing::writeWholeFile(request.LocalFile, "kept");
    // The file is dated back to September 2001, so a renewed time cannot be mistaken for the one
    // it got when it was written a moment ago.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, request.LocalFile.c_str(), old, 0), 0);
    // Setting this stamp is what makes the request conditional; the exact requests checked in
    // other tests, where it is not set, have no such header line.
    request.ModifiedSince = DateStamp{1, 1, 2001, 0, 0, 0};
    EXPECT_EQ(run(server.url("/nm")), FetchNotModified);
    EXPECT_EQ(readWholeFile(request.LocalFile), "kept");
    struct stat info {};
    ASSERT_EQ(::stat(request.LocalFile.c_str(), &info), 0);
    // The minute of slack allows for a slow run and for file times coarser than the clock.
    EXPECT_GT(info.st_mtime, std::time(nullptr) - 60);
    EXPECT_TRUE(server.requests()[0].header("If-Modified-Since").has_value());

    // With no file there is nothing to renew, and the 304 must not leave an empty one behind.
    request.LocalFile = dir.file("absent");
    EXPECT_EQ(run(server.url("/nm")), FetchNotModified);
    EXPECT_FALSE(localFileExists());
}

TEST_F(FetchTest, RefusedAnswersCreateNoFile) {
    // The 302 without a target is reported as a bad redirection with status 0, not as an HTTP
    // status. The 401 fails at once here because the request has no credentials to try again with.
    const std::pair<Reply, FetchFailure> cases[] = {
        {status(404), {FailureReason::HttpStatus, 404, {}}},
        {status(500), {FailureReason::HttpStatus, 500, {}}},
        {status(302) /* no Location */, {FailureReason::BadRedirection, 0, {}}},
        {status(401), {FailureReason::HttpStatus, 401, {}}}};
    for (const auto& [reply, failure] : cases) {
        SCOPED_TRACE(reply.Status);
        server.route("/x", reply);
        EXPECT_EQ(run(server.url("/x")), FetchFailed);
        EXPECT_FALSE(localFileExists());
        EXPECT_EQ(request.Failure.Reason, failure.Reason);
        EXPECT_EQ(request.Failure.Status, failure.Status);
    }
}

TEST_F(FetchTest, LocalFileFailuresFailTheFetch) {
    server.route("/f", arv::testing::ok(std::string(5000, 'f')));
    // The two paths fail at different moments: the first cannot be opened because its directories
    // do not exist, while the second is a Linux device that opens normally and refuses every write
    // for lack of space.
    const std::pair<const char*, std::string> cases[] = {
        {"cannot be created", dir.file("missing/dir/out")},
        {"disk full", "/dev/full"},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        request.LocalFile = path;
        EXPECT_EQ(run(server.url("/f")), FetchFailed);
        EXPECT_EQ(request.Failure.Reason, FailureReason::CannotStore);
        // A failure to store must also release what the fetch held, so neither the connection nor
        // the file may stay open.
        EXPECT_FALSE(fetch.Established);
        EXPECT_FALSE(fetch.Body.fileOpen());
    }
}

TEST_F(FetchTest, BrokenHeadersFailAtOnceWithoutATimeout) {
    setNetTimeout(0, false);  // only the mended checks can end these fetches
    // The first two replies differ in whether any byte came before the close: none gives NoAnswer,
    // a started header gives ConnectionLost.
    Reply noHeader;
    noHeader.SendLimit = 0;
    Reply halfHeader;
    halfHeader.Raw = "HTTP/1.0 200 OK\r\nContent-Le";
    Reply endless;
    // The status line and its CRLF take 17 bytes, so 5017 arrive with no end of header in them.
    // The connection stays open, which leaves the size limit as the only thing that can end this
    // fetch.
    endless.Raw = "HTTP/1.0 200 OK\r\n" + std::string(5000, 'h');
    endless.HoldOpen = true;
    const std::tuple<const char*, Reply, FailureReason> cases[] = {
        {"closed before any header", noHeader, FailureReason::NoAnswer},
        {"closed inside the header", halfHeader, FailureReason::ConnectionLost},
        {"header past 4095 bytes", endless, FailureReason::ConnectionLost}};
    for (const auto& [name, reply, reason] : cases) {
        SCOPED_TRACE(name);
        server.route("/h", reply);
        EXPECT_EQ(run(server.url("/h")), FetchFailed);
        EXPECT_FALSE(localFileExists());
        EXPECT_EQ(request.Failure.Reason, reason);
    }
}

TEST_F(FetchTest, RedirectionsRelativeAndAbsolute) {
    // A second server has its own port, so the absolute redirection leads to another site and the
    // Host line must change with it.
    LocalHttpServer other;
    server.route("/old/page.htm", arv::testing::redirect(302, "/new/page.htm"));
    server.route("/new/page.htm", arv::testing::ok("new"));
    server.route("/away", arv::testing::redirect(301, other.url("/there")));
    other.route("/there", arv::testing::ok("there"));

    EXPECT_EQ(run(server.url("/old/page.htm")), FetchDone);
    EXPECT_EQ(request.WorkingAddress, server.url("/new/page.htm"));
    EXPECT_EQ(readWholeFile(request.LocalFile), "new");
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].Raw, expectedRequest("/new/page.htm", server.hostPort()));

    events.clear();
    EXPECT_EQ(run(server.url("/away")), FetchDone);
    EXPECT_EQ(request.WorkingAddress, other.url("/there"));
    EXPECT_EQ(readWholeFile(request.LocalFile), "there");
    ASSERT_EQ(other.requestCount(), 1);
    EXPECT_EQ(other.requests()[0].Raw, expectedRequest("/there", other.hostPort()));
    // Each of the two requests announces its own host lookup, even though both servers have the
    // same numeric address.
    EXPECT_EQ(std::count(events.begin(), events.end(), ProgressKind::Resolving), 2);
}

TEST_F(FetchTest, ThroughAProxyEveryRequestGoesToTheProxyWithTheWholeAddress) {
    // The proxy answers for two sites; neither is ever contacted directly.
    LocalHttpServer& proxy = server;
    // Names under .example are reserved and belong to no real host, so a fetch that tried to reach
    // either site directly would not get this body.
    const std::string first = "http://www.first.example/a.htm";
    const std::string second = "http://second.example:8080/b.htm";
    proxy.route(first, arv::testing::redirect(302, second));
    proxy.route(second, arv::testing::ok("via proxy"));
    request.UseProxy = true;
    request.ProxyHost = "127.0.0.1";
    request.ProxyPort = proxy.port();
    EXPECT_EQ(run("www.first.example/a.htm"), FetchDone);
    EXPECT_EQ(readWholeFile(request.LocalFile), "via proxy");
    const auto log = proxy.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Raw, expectedRequest(first, "www.first.example:80"));
    EXPECT_EQ(log[1].Raw, expectedRequest(second, "second.example:8080"));
    EXPECT_EQ(proxy.connectionCount(), 2);
}

TEST_F(FetchTest, RedirectChainsEndAfterTwentyRedirectionsOrAtALoop) {
    // A chain that never comes back ends at the limit.
    server.setHandler([](const arv::testing::ReceivedRequest& r) -> std::optional<Reply> {
        if (r.Target.starts_with("/loop")) return std::nullopt;
        // The target is its own counter: "/7" is answered with a redirection to "/8", so no
        // address repeats and the loop check cannot end the chain before the limit does.
        const int n = std::stoi(r.Target.substr(1));
        if (n < 1000) return arv::testing::redirect(308, "/" + std::to_string(n + 1));
        return arv::testing::ok("end");
    });
    EXPECT_EQ(run(server.url("/0")), FetchFailed);
    EXPECT_EQ(request.Failure.Reason, FailureReason::TooManyRedirections);
    // The count is the first request plus each redirection followed. The redirection beyond the
    // limit is refused before another request goes out.
    EXPECT_EQ(server.requestCount(), 1 + MaxRedirects);

    // Twenty are still followed.
    server.setHandler([](const arv::testing::ReceivedRequest& r) -> std::optional<Reply> {
        const int n = std::stoi(r.Target.substr(1));
        // Targets from 0 up to one below the limit redirect, and the one equal to the limit
        // answers, so the chain has exactly as many redirections as are allowed.
        if (n < MaxRedirects) return arv::testing::redirect(302, "/" + std::to_string(n + 1));
        return arv::testing::ok("end");
    });
    server.clearLog();
    EXPECT_EQ(run(server.url("/0")), FetchDone);
    EXPECT_EQ(server.requestCount(), 1 + MaxRedirects);

    // A chain that comes back to an address it asked for fails there, whatever the codes.
    server.setHandler(nullptr);
    server.route("/loop", arv::testing::redirect(302, "/loop"));
    server.route("/loop-a", arv::testing::redirect(307, "/loop-b"));
    server.route("/loop-b", arv::testing::redirect(303, "/loop-a"));
    for (const char* start : {"/loop", "/loop-a"}) {
        SCOPED_TRACE(start);
        server.clearLog();
        EXPECT_EQ(run(server.url(start)), FetchFailed);
        EXPECT_EQ(request.Failure.Reason, FailureReason::RedirectionLoop);
    }
    // The log is cleared for each start, so this counts the second chain alone: /loop-a and
    // /loop-b are each asked once, and the way back to /loop-a is refused without a request.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(FetchTest, EveryRedirectionIsFollowedInBothProtocolVersions) {
    for (const int status : {301, 302, 303, 307, 308}) {
        server.route("/from" + std::to_string(status), arv::testing::redirect(status, "/to"));
    }
    server.route("/to", arv::testing::ok("arrived"));
    for (const bool http11 : {true, false}) {
        for (const int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(std::to_string(status) + (http11 ? " HTTP/1.1" : " HTTP/1.0"));
            request.Http11 = http11;
            server.clearLog();
            EXPECT_EQ(run(server.url("/from" + std::to_string(status))), FetchDone);
            EXPECT_EQ(request.WorkingAddress, server.url("/to"));
            EXPECT_EQ(readWholeFile(request.LocalFile), "arrived");
            const auto log = server.requests();
            ASSERT_EQ(log.size(), 2u);
            // The version's last digit is left open because the outer loop switches it. The method
            // is fixed: a GET stays a GET under all five codes.
            EXPECT_TRUE(log[1].Raw.starts_with("GET /to HTTP/1."));
        }
    }
}

TEST_F(FetchTest, CredentialRetries) {
    const std::string authorization = "Authorization: Basic " + encodeBase64("user:pw", 7) + "\r\n";
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        std::vector<Reply> answers;  // in the order the requests arrive
        int result;
        // There is one entry per expected request, so its length also fixes how many requests may
        // be made. An entry tells whether the exact header line for user:pw was sent.
        std::vector<bool> carriesCredentials;
    };
    // Credentials are held back until the server asks with a 401, and a second 401 ends the fetch.
    // With user and password both empty there is no second try; a password alone does cause one,
    // but without the line for user:pw. A redirection within the same site keeps the credentials.
    const Case cases[] = {
        {"401 then 200", "user", "pw", {status(401), arv::testing::ok("secret")}, FetchDone, {false, true}},
        {"401 twice", "user", "pw", {status(401), status(401)}, FetchFailed, {false, true}},
        {"empty credentials", "", "", {status(401)}, FetchFailed, {false}},
        {"password only", "", "pw", {status(401), status(401)}, FetchFailed, {false, false}},
        {"401 then 302 then 200",
         "user",
         "pw",
         {status(401), arv::testing::redirect(302, "/moved"), arv::testing::ok("moved")},
         FetchDone,
         {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        std::size_t next = 0;
        server.setHandler([&](const arv::testing::ReceivedRequest&) -> std::optional<Reply> {
            // A request beyond the listed answers gets a 500 and is still logged, so it shows up
            // in the count below instead of reading past the end of the list.
            return next < c.answers.size() ? c.answers[next++] : status(500);
        });
        request.UserName = c.user;
        request.Password = c.password;
        EXPECT_EQ(run(server.url("/private")), c.result);
        const auto log = server.requests();
        ASSERT_EQ(log.size(), c.carriesCredentials.size());
        // Each request, the retry included, is expected on a connection of its own.
        EXPECT_EQ(server.connectionCount(), static_cast<int>(log.size()));
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].Raw.find(authorization) != std::string::npos, c.carriesCredentials[i]) << i;
        }
    }
}

TEST_F(FetchTest, CredentialsNeverFollowARedirectionToAnotherSite) {
    LocalHttpServer other;
    struct Case {
        const char* name;
        std::string target;  // where the credentialed site redirects to
        LocalHttpServer* receiver;
    };
    const Case cases[] = {
        {"another port", other.url("/elsewhere"), &other},
        {"another host name", "http://localhost:" + std::to_string(server.port()) + "/elsewhere", &server},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        other.clearLog();
        int privateHits = 0;
        // The first request for /private gets a 401, which brings out the credentials, and the
        // next one is redirected. Other targets are passed on to the routes.
        server.setHandler([&](const arv::testing::ReceivedRequest& r) -> std::optional<Reply> {
            if (r.Target == "/private")
                return ++privateHits == 1 ? status(401) : arv::testing::redirect(302, c.target);
            return std::nullopt;
        });
        // The other site asks for credentials too; they are not its to have.
        server.route("/elsewhere", status(401));
        other.route("/elsewhere", status(401));
        request.UserName = "user";
        request.Password = "pw";
        EXPECT_EQ(run(server.url("/private")), FetchFailed);
        const auto log = c.receiver->requests();
        ASSERT_FALSE(log.empty());
        // When the receiver is the first server, its log also holds the two requests for /private,
        // one of them with credentials. Hence only the last request is examined and the hits on
        // /elsewhere are counted separately.
        const auto& last = log.back();
        EXPECT_EQ(last.Target, "/elsewhere");
        EXPECT_FALSE(last.header("Authorization").has_value());
        int elsewhere = 0;
        for (const auto& r : log) elsewhere += r.Target == "/elsewhere";
        EXPECT_EQ(elsewhere, 1);  // no retry with the credentials there
    }
}

TEST_F(FetchTest, TimeOutsEndStalledFetches) {
    setNetTimeout(150, true);
    server.route("/stall", arv::testing::stall());
    EXPECT_EQ(run(server.url("/stall")), FetchFailed);
    EXPECT_LT(steps, 40);
    EXPECT_EQ(request.Failure.Reason, FailureReason::TimedOut);
    // Silence while connecting must end like silence after the request, with TimedOut. A port
    // nobody listens on is different, since the system rejects the connection and the reason is
    // ConnectionRefused.
    arv::testing::SilentPort silent;
    EXPECT_EQ(run("http://127.0.0.1:" + std::to_string(silent.port()) + "/"), FetchFailed);
    EXPECT_EQ(request.Failure.Reason, FailureReason::TimedOut);
    EXPECT_EQ(run("http://127.0.0.1:" + std::to_string(arv::testing::unusedPort()) + "/"), FetchFailed);
    EXPECT_EQ(request.Failure.Reason, FailureReason::ConnectionRefused);
    EXPECT_FALSE(localFileExists());
}

TEST_F(FetchTest, AbortEndsTheFetchInEveryPhase) {
    server.route("/big", arv::testing::ok(std::string(50000, 'z')));
    // The phase in which the abort comes, and the last event seen: a dotted address is resolved
    // at once, so the socket is still made (and then not connected).
    const std::pair<ProgressKind, ProgressKind> phases[] = {
        {ProgressKind::Resolving, ProgressKind::Connecting},
        {ProgressKind::Connecting, ProgressKind::Connecting},
        {ProgressKind::Sending, ProgressKind::Sending},
        {ProgressKind::RequestSent, ProgressKind::RequestSent},
        {ProgressKind::Receiving, ProgressKind::Receiving}};
    for (const auto& [phase, last] : phases) {
        SCOPED_TRACE(static_cast<int>(phase));
        // The previous phase left the abort raised, and without this reset the next fetch would
        // end before it reached its own phase.
        setAbort(false);
        abortAt = phase;
        events.clear();
        const int before = server.requestCount();
        EXPECT_EQ(run(server.url("/big")), FetchFailed);
        EXPECT_EQ(request.Failure.Reason, FailureReason::Cancelled);
        EXPECT_EQ(events.back(), last);  // nothing more happened after the abort
        // Once the request is out, the server may or may not have logged it by the time the fetch
        // ends, so the count is checked only for the earlier phases.
        const bool requestReached = phase == ProgressKind::RequestSent || phase == ProgressKind::Receiving;
        if (!requestReached) {
            EXPECT_EQ(server.requestCount(), before);
        }
    }
}

TEST_F(FetchTest, AddressesThatWouldSplitTheRequestAreRefused) {
    // The line break would turn the rest of the address into a header line of its own, so the
    // fetch has to fail before anything is sent.
    EXPECT_EQ(run(server.url("/a\r\nX-Injected: 1")), FetchFailed);
    EXPECT_EQ(request.Failure.Reason, FailureReason::BadAddress);
    // Here the break comes from the server's answer and is a lone CR without LF. The redirection
    // must not be followed, which leaves the request for /r as the only one logged.
    server.route("/r", raw("HTTP/1.0 302 Found\r\nLocation: /b\rX-Injected: 1\r\n\r\n"));
    EXPECT_EQ(run(server.url("/r")), FetchFailed);
    for (const auto& r : server.requests()) EXPECT_EQ(r.Raw.find("X-Injected"), std::string::npos);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(FetchTest, HostNamesGoThroughTheResolverAndAreCached) {
    server.route("/n", arv::testing::ok("named"));
    EXPECT_EQ(run("http://localhost:" + std::to_string(server.port()) + "/n"), FetchDone);
    EXPECT_EQ(readWholeFile(request.LocalFile), "named");
    // The name is cached without its port, while the Host line keeps the name and port and not the
    // numeric address.
    EXPECT_TRUE(cacheFind("localhost").has_value());
    EXPECT_EQ(server.requests()[0].header("Host"), "localhost:" + std::to_string(server.port()));
}

TEST_F(FetchTest, ManyFetchesSideBySideInOneThread) {
    constexpr int Count = 24;
    // Each body has its own length and letter, for example 3002 times 'c' for /p2, so data that
    // strayed from one fetch to another would be noticed.
    for (int i = 0; i < Count; ++i)
        server.route("/p" + std::to_string(i), arv::testing::ok(std::string(3000 + i, 'a' + i % 26)));
    std::vector<std::unique_ptr<HttpFetch>> fetches;
    // The vector gets its full size at once because each fetch goes on using its request after
    // beginFetch; growing it later would move the requests away from under them.
    std::vector<FetchRequest> requests(Count);
    std::vector<int> results(Count, FetchPending);
    for (int i = 0; i < Count; ++i) {
        requests[i].Address = server.url("/p" + std::to_string(i));
        requests[i].WorkingAddress = requests[i].Address;
        requests[i].LocalFile = dir.file("p" + std::to_string(i));
        fetches.push_back(std::make_unique<HttpFetch>());
        beginFetch(*fetches.back(), requests[i], nullptr);
    }
    for (int round = 0; round < 5000; ++round) {
        // One set collects the waits of all pending fetches in a round, so the thread sleeps once
        // for all of them and not once for each.
        WaitSet waits;
        int busy = 0;
        for (int i = 0; i < Count; ++i) {
            // Finished fetches are neither stepped nor waited for again. One that is still pending
            // when the rounds run out keeps FetchPending and fails the check below.
            if (results[i] != FetchPending) continue;
            results[i] = stepFetch(*fetches[i]);
            if (results[i] == FetchPending) {
                ++busy;
                addFetchWaits(*fetches[i], waits);
            }
        }
        if (busy == 0) break;
        waits.wait(100);
    }
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(results[i], FetchDone) << i;
        EXPECT_EQ(readWholeFile(requests[i].LocalFile), std::string(3000 + i, 'a' + i % 26)) << i;
    }
}

}  // namespace
}  // namespace arv
