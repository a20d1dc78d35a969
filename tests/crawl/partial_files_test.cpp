// Files cut off mid-transfer, against a site served on 127.0.0.1 by the test: the first bytes are
// kept apart from the copy, and the next crawl asks for the rest with Range and If-Range. A 206
// for exactly the rest is appended; a 200 (the range ignored, or the file changed) starts afresh;
// a 206 for other bytes or a 416 asks for the whole file again. Each way the file comes out as the
// server holds it.
#include "crawl/store/partial_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crawl_fixture.h"
#include "testing/gzip.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ReceivedRequest;
using testing::Reply;

constexpr std::size_t BigSize = 600 * 1024;  // past what a slot keeps in memory
constexpr std::size_t CutAt = 400 * 1024;

std::string bigBody(char seed) {
    std::string body(BigSize, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(seed + i * 7 % 251);
    return body;
}

// Every name under a folder, recursively, the partial folder left out.
void listNames(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
        listNames(folder + "/" + name, names);
    }
    ::closedir(dir);
}

class PartialFilesCrawl : public CrawlFixture {
protected:
    void SetUp() override {
        CrawlFixture::SetUp();
        project.DaysUpdate = 0;
        server.route("/", testing::ok("<html><body><img src=\"big.gif\"></body></html>"));
        appendEntry(server.url("/"), 2, true);
    }
    // A first crawl whose big.gif breaks off after CutAt bytes of its body.
    void cutFirstCrawl(std::vector<std::pair<std::string, std::string>> validators) {
        Reply cut = testing::ok(original, "image/gif");
        cut.Headers = std::move(validators);
        cut.SendLimit = static_cast<int>(cut.wire().size() - (BigSize - CutAt));
        server.route("/big.gif", cut);
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(result.failed, 1);
    }
    std::string partialFolder() const { return base.file(".site.partial"); }
    std::optional<PartialFile> kept() const {
        PartialFiles partials;
        partials.open(partialFolder());
        return partials.find(server.url("/big.gif"));
    }
    std::vector<ReceivedRequest> bigRequests() const {
        std::vector<ReceivedRequest> found;
        for (const ReceivedRequest& request : server.requests())
            if (request.Target == "/big.gif") found.push_back(request);
        return found;
    }
    std::string stored() const { return testing::readWholeFile(hostDir() + "/big.gif"); }

    const std::string original = bigBody('a');
};

TEST_F(PartialFilesCrawl, ACutOffFileIsKeptApartAndNeverUnderItsName) {
    cutFirstCrawl({{"ETag", "\"v1\""}});
    const std::optional<PartialFile> partial = kept();
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->Validator, "\"v1\"");
    EXPECT_EQ(partial->CompleteLength, static_cast<std::int64_t>(BigSize));
    EXPECT_GT(partial->Size, 0);
    EXPECT_LE(partial->Size, static_cast<std::int64_t>(CutAt));
    EXPECT_EQ(testing::readWholeFile(partial->Path),
              original.substr(0, static_cast<std::size_t>(partial->Size)));
    // Nothing of it in the copy: not under its name, not beside it, not in the index page.
    EXPECT_FALSE(testing::fileExists(hostDir() + "/big.gif"));
    std::vector<std::string> names;
    listNames(hostDir(), names);
    for (const std::string& name : names) EXPECT_EQ(name.find("part"), std::string::npos) << name;
    EXPECT_EQ(testing::readWholeFile(base.file("site.htm")).find("partial"), std::string::npos);
}

// The second crawl's answer to the request for the rest, and what must come of it.
TEST_F(PartialFilesCrawl, TheNextCrawlAsksForTheRestAndTheFileComesOutWhole) {
    const std::string changed = bigBody('q');
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> validators;  // of the first answer
        std::string ifRange;                                          // what the request must carry
        // The server's answer to the request for the rest (given the offset asked for); a second
        // request, without Range, gets the whole file.
        std::function<Reply(std::size_t from)> answer;
        std::string expected;
        int requests;  // for big.gif in the second crawl
    };
    auto rest = [this](std::size_t from) {
        Reply reply = testing::ok(original.substr(from), "image/gif");
        reply.Status = 206;
        reply.Headers = {{"ETag", "\"v1\""},
                         {"Content-Range", "bytes " + std::to_string(from) + "-" +
                                               std::to_string(BigSize - 1) + "/" + std::to_string(BigSize)}};
        return reply;
    };
    const Case cases[] = {
        {"206 for the rest is appended", {{"ETag", "\"v1\""}}, "\"v1\"", rest, original, 1},
        {"a weak tag gives way to the date",
         {{"ETag", "W/\"w\""}, {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}},
         "Tue, 01 Dec 2026 10:00:00 GMT",
         rest,
         original,
         1},
        {"range ignored: 200 starts afresh",
         {{"ETag", "\"v1\""}},
         "\"v1\"",
         [this](std::size_t) { return testing::ok(original, "image/gif"); },
         original,
         1},
        {"file changed: 200 with the new file",
         {{"ETag", "\"v1\""}},
         "\"v1\"",
         [&changed](std::size_t) {
             Reply reply = testing::ok(changed, "image/gif");
             reply.Headers = {{"ETag", "\"v2\""}};
             return reply;
         },
         changed,
         1},
        {"206 for other bytes is asked again whole",
         {{"ETag", "\"v1\""}},
         "\"v1\"",
         [&rest](std::size_t from) { return rest(from - 10); },
         original,
         2},
        {"416 is asked again whole",
         {{"ETag", "\"v1\""}},
         "\"v1\"",
         [](std::size_t) { return testing::status(416); },
         original,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(base.path()))
            std::filesystem::remove_all(entry.path());
        cutFirstCrawl(c.validators);
        const std::optional<PartialFile> partial = kept();
        ASSERT_TRUE(partial.has_value());
        const std::size_t from = static_cast<std::size_t>(partial->Size);

        server.clearLog();
        server.setHandler([&](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.Target != "/big.gif") return std::nullopt;
            if (request.header("Range")) return c.answer(from);
            return testing::ok(c.expected, "image/gif");
        });
        ASSERT_EQ(crawl(CrawlMode::Update), 1);
        server.setHandler(nullptr);
        EXPECT_EQ(result.failed, 0);
        EXPECT_TRUE(stored() == c.expected) << "stored " << stored().size() << " bytes";
        const std::vector<ReceivedRequest> asked = bigRequests();
        ASSERT_EQ(static_cast<int>(asked.size()), c.requests);
        EXPECT_EQ(asked[0].header("Range").value_or(""), "bytes=" + std::to_string(from) + "-");
        EXPECT_EQ(asked[0].header("If-Range").value_or(""), c.ifRange);
        EXPECT_EQ(asked[0].header("Accept-Encoding").value_or(""), "identity");
        if (c.requests == 2) {
            EXPECT_FALSE(asked[1].header("Range").has_value());
        }
        EXPECT_FALSE(kept().has_value());
        EXPECT_FALSE(testing::fileExists(partialFolder()));
    }
}

// An answer that cannot be continued is not kept: without a strong validator the rest could belong
// to another version of the file, and a gzip body's bytes are not the server's.
TEST_F(PartialFilesCrawl, AnAnswerThatCannotBeContinuedIsAskedForWholeAgain) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        bool gzip;
    };
    const Case cases[] = {
        {"a weak tag alone", {{"ETag", "W/\"weak\""}}, false},
        {"no validator", {}, false},
        {"gzip-coded", {{"ETag", "\"v1\""}, {"Content-Encoding", "gzip"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(base.path()))
            std::filesystem::remove_all(entry.path());
        Reply cut = testing::ok(c.gzip ? testing::gzipped(original) : original, "image/gif");
        cut.Headers = c.headers;
        cut.SendLimit = static_cast<int>(cut.wire().size() - cut.Body.size() / 3);
        server.route("/big.gif", cut);
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(result.failed, 1);
        EXPECT_FALSE(kept().has_value());
        EXPECT_FALSE(testing::fileExists(partialFolder()));

        server.route("/big.gif", testing::ok(original, "image/gif"));
        server.clearLog();
        ASSERT_EQ(crawl(CrawlMode::Update), 1);
        EXPECT_TRUE(stored() == original);
        ASSERT_EQ(bigRequests().size(), 1u);
        EXPECT_FALSE(bigRequests()[0].header("Range").has_value());
    }
}

// A 206 whose body breaks off again is kept again, longer, and the third crawl finishes it.
TEST_F(PartialFilesCrawl, AContinuationCutOffAgainGoesOnNextTime) {
    cutFirstCrawl({{"ETag", "\"v1\""}});
    const std::int64_t first = kept()->Size;
    auto restFrom = [this](std::size_t from, int limit) {
        Reply reply = testing::ok(original.substr(from), "image/gif");
        reply.Status = 206;
        reply.Headers = {{"ETag", "\"v1\""},
                         {"Content-Range", "bytes " + std::to_string(from) + "-" +
                                               std::to_string(BigSize - 1) + "/" + std::to_string(BigSize)}};
        if (limit > 0) reply.SendLimit = static_cast<int>(reply.wire().size()) - limit;
        return reply;
    };
    server.setHandler([&](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target != "/big.gif" || !request.header("Range")) return std::nullopt;
        return restFrom(static_cast<std::size_t>(first), 50 * 1024);
    });
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    ASSERT_TRUE(kept().has_value());
    const std::int64_t second = kept()->Size;
    EXPECT_GT(second, first);
    EXPECT_FALSE(testing::fileExists(hostDir() + "/big.gif"));
    server.setHandler([&](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target != "/big.gif" || !request.header("Range")) return std::nullopt;
        EXPECT_EQ(request.header("Range").value_or(""), "bytes=" + std::to_string(second) + "-");
        return restFrom(static_cast<std::size_t>(second), 0);
    });
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    server.setHandler(nullptr);
    EXPECT_TRUE(stored() == original);
    EXPECT_FALSE(kept().has_value());
}

// A crawl that keeps a web archive asks for the whole file: a record of the rest alone would
// hold half of it.
TEST_F(PartialFilesCrawl, ACrawlKeepingAWebArchiveAsksForTheWholeFile) {
    cutFirstCrawl({{"ETag", "\"v1\""}});
    ASSERT_TRUE(kept().has_value());
    project.WebArchive = 1;
    server.route("/big.gif", testing::ok(original, "image/gif"));
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_TRUE(stored() == original);
    ASSERT_EQ(bigRequests().size(), 1u);
    EXPECT_FALSE(bigRequests()[0].header("Range").has_value());
    EXPECT_FALSE(kept().has_value());
}

// A symbolic link planted where the folder of partial files goes leads nothing out of the base
// directory: nothing is kept, and the next crawl asks for the whole file.
TEST_F(PartialFilesCrawl, ALinkInPlaceOfTheFolderIsNotFollowed) {
    testing::TempDir elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), partialFolder().c_str()), 0);
    cutFirstCrawl({{"ETag", "\"v1\""}});
    DIR* dir = ::opendir(elsewhere.path().c_str());
    ASSERT_NE(dir, nullptr);
    int entries = 0;
    while (const dirent* entry = ::readdir(dir)) entries += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
    EXPECT_EQ(entries, 0);
    EXPECT_FALSE(kept().has_value());
}

}  // namespace
}  // namespace arv
