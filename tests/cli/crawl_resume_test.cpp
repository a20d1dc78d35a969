// A crawl killed part way (kill -9, so nothing of it runs at the end; its journal's last record
// then cut short, as a power cut might leave it) and the same command run again, as the real
// program against a site of slow pages served on 127.0.0.1: the second run goes on from the
// journal the first left, asks for almost none of what the first stored, and leaves a whole copy;
// a run after that complete crawl is an update as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_args.h"
#include "cli_runner.h"
#include "crawl/store/link_table.h"
#include "support/paths.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

constexpr int Pages = 150;

std::string pageName(int i) { return "p" + std::to_string(i) + ".htm"; }
std::string imageName(int i) { return "i" + std::to_string(i) + ".gif"; }

class CliCrawlResume : public ::testing::Test {
protected:
    void SetUp() override {
        std::string links;
        for (int i = 0; i < Pages; ++i) {
            links += "<a href=\"" + pageName(i) + "\">" + std::to_string(i) + "</a>\n";
            // Each page takes a while, links its image and the next page (the tail of the site is
            // reached only through pages of its middle).
            Reply page =
                ok("<html><head><title>Page " + std::to_string(i) + "</title></head><body><img src=\"" +
                   imageName(i) + "\"><a href=\"" + pageName((i + 1) % Pages) + "\">next</a></body></html>");
            page.DelayMs = 25;
            server.route("/" + pageName(i), page);
            server.route("/" + imageName(i), ok("GIF89a" + std::to_string(i), "image/gif"));
        }
        server.route("/", ok("<html><body>" + links + "</body></html>"));
        folder = "127.0.0.1-" + std::to_string(server.port());
    }

    // Targets of the site whose files are in the copy now.
    std::set<std::string> storedTargets() const {
        std::set<std::string> targets;
        if (fileExists(copy + "/127.0.0.1/127_0_0_1.htm")) targets.insert("/");
        for (int i = 0; i < Pages; ++i)
            for (const std::string& name : {pageName(i), imageName(i)})
                if (fileExists(copy + "/127.0.0.1/" + name)) targets.insert("/" + name);
        return targets;
    }

    std::vector<std::string> mirror() const { return {"mirror", server.url("/"), copy, "--quiet"}; }

    TempDir dir;
    LocalHttpServer server;
    std::string config = dir.file("config");
    std::string copy = dir.file("copy");
    std::string folder;
};

TEST_F(CliCrawlResume, AKilledCrawlGoesOnWithoutAskingForWhatItStored) {
    std::thread killer;
    CliResult killed = runCliWatched("", config, mirror(), [&](pid_t pid) {
        killer = std::thread([this, pid] {
            // Killed once a third of the pages were asked for: well inside the crawl.
            for (int i = 0; i < 3000; ++i) {
                int pages = 0;
                for (const ReceivedRequest& request : server.requests())
                    pages += request.Target.rfind("/p", 0) == 0 ? 1 : 0;
                if (pages >= Pages / 3) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::kill(pid, SIGKILL);
        });
    });
    killer.join();
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    const std::set<std::string> before = storedTargets();
    ASSERT_GE(before.size(), 20u);
    ASSERT_LT(before.size(), static_cast<std::size_t>(2 * Pages));  // the crawl was cut off
    EXPECT_FALSE(fileExists(copy + "/" + folder + ".b3"));          // written only at an end
    const std::string journal = copy + "/" + folder + ".journal";
    ASSERT_TRUE(fileExists(journal));
    // As a power cut might leave it: the last record cut short.
    const std::string written = readWholeFile(journal);
    ASSERT_GT(written.size(), 16u);
    writeWholeFile(journal, written.substr(0, written.size() - 3));

    server.clearLog();
    CliResult resumed = runCli(config, mirror());
    EXPECT_EQ(resumed.status, cli::ExitOk) << resumed.err << resumed.out;
    int askedAgain = 0;
    std::set<std::string> askedNow;
    for (const ReceivedRequest& request : server.requests()) {
        askedAgain += before.count(request.Target) ? 1 : 0;
        askedNow.insert(request.Target);
    }
    EXPECT_LE(askedAgain, std::max<int>(5, static_cast<int>(before.size()) / 100))
        << "of " << before.size() << " stored";
    // What the first run never stored, the second asked for.
    for (int i = 0; i < Pages; ++i) {
        for (const std::string& name : {pageName(i), imageName(i)}) {
            if (!before.count("/" + name)) {
                EXPECT_TRUE(askedNow.count("/" + name)) << name;
            }
        }
    }

    // The copy is whole and its links local: the table knows every address as stored, each page
    // links its image and the next page by their files, and the journal was folded into the table.
    EXPECT_FALSE(fileExists(copy + "/" + folder + ".journal"));
    EXPECT_EQ(storedTargets().size(), static_cast<std::size_t>(2 * Pages + 1));
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, copy + "/" + folder + ".b3"), 1);
    int fetched = 0;
    for (const LinkRecord& record : table.Records) fetched += record.Status == StatusFetched ? 1 : 0;
    EXPECT_EQ(fetched, 2 * Pages + 1);
    for (int i = 0; i < Pages; ++i) {
        SCOPED_TRACE(pageName(i));
        const std::string page = readWholeFile(copy + "/127.0.0.1/" + pageName(i));
        EXPECT_NE(page.find("src=\"" + imageName(i) + "\""), std::string::npos) << page;
        EXPECT_NE(page.find("href=\"" + pageName((i + 1) % Pages) + "\""), std::string::npos) << page;
        EXPECT_EQ(page.find("http://"), std::string::npos) << page;
    }

    // A run after a complete crawl is an update: every page is asked about again.
    server.clearLog();
    CliResult update = runCli(config, mirror());
    EXPECT_EQ(update.status, cli::ExitOk) << update.err << update.out;
    std::set<std::string> askedInUpdate;
    for (const ReceivedRequest& request : server.requests()) askedInUpdate.insert(request.Target);
    for (int i = 0; i < Pages; ++i) EXPECT_TRUE(askedInUpdate.count("/" + pageName(i))) << pageName(i);
}

// The local links of every page in the copy, as written (href and src values not on the web).
std::vector<std::string> localLinks(const std::string& page) {
    std::vector<std::string> links;
    for (const std::string attribute : {"href=\"", "src=\""}) {
        for (std::size_t at = page.find(attribute); at != std::string::npos;
             at = page.find(attribute, at + 1)) {
            const std::size_t start = at + attribute.size();
            const std::string value = page.substr(start, page.find('"', start) - start);
            if (value.rfind("http://", 0) != 0) links.push_back(value);
        }
    }
    return links;
}

TEST_F(CliCrawlResume, AStoppedCrawlLinksWhatItNeverFetchedOnTheWebAndTheNextRunMakesItLocal) {
    std::thread stopper;
    CliResult stopped = runCliWatched("", config, mirror(), [&](pid_t pid) {
        stopper = std::thread([this, pid] {
            for (int i = 0; i < 3000; ++i) {
                int pages = 0;
                for (const ReceivedRequest& request : server.requests())
                    pages += request.Target.rfind("/p", 0) == 0 ? 1 : 0;
                if (pages >= Pages / 3) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::kill(pid, SIGTERM);
        });
    });
    stopper.join();
    EXPECT_EQ(stopped.status, cli::ExitStopped) << stopped.err << stopped.out;
    EXPECT_NE(readWholeFile(copy + "/" + folder + ".log").find("Stopped: interrupted"), std::string::npos);
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, copy + "/" + folder + ".b3"), 1);
    EXPECT_TRUE(fileExists(copy + "/" + folder + ".journal"));

    // Every local link of a stored page reaches a file the crawl fetched; the rest are on the web.
    int pagesChecked = 0;
    int webLinks = 0;
    for (const LinkRecord& record : table.Records) {
        if (record.Status != StatusFetched || record.Binary) continue;
        ++pagesChecked;
        const std::string page = readWholeFile(copy + "/127.0.0.1/" + std::string(record.localName()));
        for (const std::string& link : localLinks(page)) {
            const LinkRecord* target = lookupRecord(table, server.url("/" + link));
            ASSERT_NE(target, nullptr) << record.localName() << " links " << link;
            EXPECT_EQ(target->Status, StatusFetched) << record.localName() << " links " << link;
            EXPECT_TRUE(fileExists(copy + "/127.0.0.1/" + link)) << record.localName() << " links " << link;
        }
        for (std::size_t at = page.find("=\"http://"); at != std::string::npos;
             at = page.find("=\"http://", at + 1))
            ++webLinks;
    }
    EXPECT_GE(pagesChecked, 10);
    EXPECT_GT(webLinks, 0);

    // The same command goes on, and the copy is whole with every link local.
    CliResult resumed = runCli(config, mirror());
    EXPECT_EQ(resumed.status, cli::ExitOk) << resumed.err << resumed.out;
    EXPECT_EQ(storedTargets().size(), static_cast<std::size_t>(2 * Pages + 1));
    for (int i = 0; i < Pages; ++i) {
        const std::string page = readWholeFile(copy + "/127.0.0.1/" + pageName(i));
        EXPECT_EQ(page.find("http://"), std::string::npos) << pageName(i) << ": " << page;
    }
    const std::string index = readWholeFile(copy + "/127.0.0.1/127_0_0_1.htm");
    EXPECT_EQ(index.find("=\"http://"), std::string::npos) << index;
}

// A second stop signal while the crawl stops ends it at once: a large file in flight is abandoned
// and kept as a partial file, the table and the journal are written, the status is 4; the next run
// goes on, asks only for the rest of that file, and the copy comes out whole.
TEST_F(CliCrawlResume, ASecondSignalStopsAtOnceAndTheNextRunGoesOnFromAConsistentState) {
    std::string big(600 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 251);
    std::string links = "<img src=\"big.gif\">\n";
    for (int i = 0; i < Pages; ++i)
        links += "<a href=\"" + pageName(i) + "\">" + std::to_string(i) + "</a>\n";
    server.route("/", ok("<html><body>" + links + "</body></html>"));
    std::atomic<bool> slow{true};
    server.setHandler([&](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target != "/big.gif") return std::nullopt;
        const std::string range = request.header("Range").value_or("");
        if (range.starts_with("bytes=") && request.header("If-Range").value_or("") == "\"big1\"") {
            const std::size_t from = std::stoul(range.substr(6));
            Reply rest = ok(big.substr(from), "image/gif");
            rest.Status = 206;
            rest.Headers = {
                {"ETag", "\"big1\""},
                {"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(big.size() - 1) +
                                      "/" + std::to_string(big.size())}};
            return rest;
        }
        Reply whole = ok(big, "image/gif");
        whole.Headers = {{"ETag", "\"big1\""}};
        if (slow) {
            // A trickle: the file is still coming when the signals arrive.
            whole.FirstPieceBytes = 64 * 1024;
            whole.PieceBytes = 4096;
            whole.PieceDelayMs = 50;
        }
        return whole;
    });
    std::thread stopper;
    CliResult stopped = runCliWatched("", config, mirror(), [&](pid_t pid) {
        stopper = std::thread([this, pid] {
            for (int i = 0; i < 3000; ++i) {
                int pages = 0;
                for (const ReceivedRequest& request : server.requests())
                    pages += request.Target.rfind("/p", 0) == 0 ? 1 : 0;
                if (pages >= Pages / 3) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGINT);
        });
    });
    stopper.join();
    EXPECT_EQ(stopped.status, cli::ExitStopped) << stopped.err << stopped.out;
    EXPECT_NE(readWholeFile(copy + "/" + folder + ".log").find("Stopped: interrupted"), std::string::npos);
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, copy + "/" + folder + ".b3"), 1);
    EXPECT_TRUE(fileExists(copy + "/" + folder + ".journal"));
    // The stop did not pass the stored pages again: the start page still links every page by its
    // file, those never fetched included (a first signal alone points those at the web).
    const std::string start = readWholeFile(copy + "/127.0.0.1/127_0_0_1.htm");
    ASSERT_NE(start.find("p0.htm"), std::string::npos);
    EXPECT_EQ(start.find("href=\"http://"), std::string::npos);
    // The file in flight is nowhere in the copy, only kept apart to be continued.
    EXPECT_FALSE(fileExists(copy + "/127.0.0.1/big.gif"));
    EXPECT_TRUE(directoryExists(copy + "/." + folder + ".partial"));

    slow = false;
    server.clearLog();
    CliResult resumed = runCli(config, mirror());
    EXPECT_EQ(resumed.status, cli::ExitOk) << resumed.err << resumed.out;
    EXPECT_TRUE(readWholeFile(copy + "/127.0.0.1/big.gif") == big);
    int bigRequests = 0;
    for (const ReceivedRequest& request : server.requests()) {
        if (request.Target != "/big.gif") continue;
        ++bigRequests;
        EXPECT_TRUE(request.header("Range").has_value()) << request.Raw;
    }
    EXPECT_EQ(bigRequests, 1);
    EXPECT_EQ(storedTargets().size(), static_cast<std::size_t>(2 * Pages + 1));
    EXPECT_FALSE(fileExists(copy + "/" + folder + ".journal"));
    EXPECT_FALSE(directoryExists(copy + "/." + folder + ".partial"));
}

}  // namespace
}  // namespace arv::testing
