// mirror run as the real program against a site served on 127.0.0.1 by the test: the first run
// makes the project and the copy, a second run updates it, and every refused command leaves the
// disk as it was.
#include "cli/mirror_command.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "cli_runner.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

// Every path under root, relative to it, so a test can show that nothing was written.
std::set<std::string> tree(const std::string& root, const std::string& prefix = "") {
    std::set<std::string> names;
    DIR* listing = opendir((root + prefix).c_str());
    // This also ends the recursion: opendir fails on a plain file, which then has nothing below
    // it. A root that does not exist gives an empty set.
    if (!listing) return names;
    while (dirent* item = readdir(listing)) {
        std::string name = item->d_name;
        // Following these two entries would lead back to the same folder or its parent, and the
        // recursion would not end.
        if (name == "." || name == "..") continue;
        names.insert(prefix + "/" + name);
        for (const std::string& below : tree(root, prefix + "/" + name)) names.insert(below);
    }
    closedir(listing);
    return names;
}

// No project is made in SetUp, since mirror has to create it. Commands run inside the temporary
// directory, so a folder named by default or by a relative DIR lands there.
class CliMirror : public ::testing::Test {
protected:
    void SetUp() override {
        // Names under .invalid never resolve. If the crawl followed the link to the other host,
        // that address would fail and the status would be 3 instead of 0.
        server.route(
            "/", ok("<html><head><title>Home</title></head><body><a href=\"a.htm\">A</a>"
                    "<img src=\"logo.gif\"><a href=\"http://elsewhere.invalid/x.htm\">x</a></body></html>"));
        server.route("/a.htm", ok("<html><body><a href=\"deep/b.htm\">B</a></body></html>"));
        server.route("/deep/b.htm", ok("<html><body>first</body></html>"));
        server.route("/logo.gif", ok("GIF89a....", "image/gif"));
        // The expected name joins host and port with a hyphen; the folder, project, index page and
        // log are all looked up by it.
        folder = "127.0.0.1-" + std::to_string(server.port());
    }
    CliResult cli(std::vector<std::string> args) { return runCliIn(dir.path(), config, args); }

    TempDir dir;
    LocalHttpServer server;
    std::string config = dir.file("config");
    std::string folder;
};

TEST_F(CliMirror, CopiesTheSiteIntoAFolderNamedAfterTheHostAndUpdatesItOnTheNextRun) {
    CliResult run = cli({"mirror", server.url("/"), "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string copy = dir.file(folder);
    EXPECT_NE(run.out.find("The copy:       " + copy + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Its index page: " + copy + "/" + folder + ".htm\n"), std::string::npos)
        << run.out;
    // Levels 99 and images: the whole site in its own folders, the image too; same site: nothing of
    // the other host.
    EXPECT_TRUE(fileExists(copy + "/127.0.0.1/deep/b.htm"));
    EXPECT_TRUE(fileExists(copy + "/127.0.0.1/logo.gif"));
    EXPECT_NE(readWholeFile(copy + "/" + folder + ".htm").find("Home"), std::string::npos);
    CliResult listed = cli({"list", copy + "/" + folder + ".krv"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The command gave no --levels, so the 99 stored in the project's entry is the default of
    // mirror.
    EXPECT_NE(listed.out.find("99     " + server.url("/")), std::string::npos) << listed.out;

    // Run again from elsewhere with DIR given: the same copy, brought up to date.
    server.route("/deep/b.htm", ok("<html><body>second</body></html>"));
    // This uses runCli, not the fixture's cli, so the program does not start in the temporary
    // directory and finds the copy through the full path in DIR.
    CliResult again = runCli(config, {"mirror", server.url("/"), copy, "--quiet"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(readWholeFile(copy + "/127.0.0.1/deep/b.htm").find("second"), std::string::npos);
    EXPECT_EQ(tree(dir.path()).count("/" + folder + "/" + folder + ".krv"), 1u);
}

TEST_F(CliMirror, ACompleteCopyOfTheStartFolderWithWhatItsPagesNeed) {
    server.route(
        "/docs/index.html",
        ok("<html><head><script src=\"/static/app.js\"></script></head><body>"
           "<img src=\"ph.gif\" data-src=\"img/lazy.png\">"
           "<div id=\"rustdoc-vars\" data-root-path=\"../\" data-search-index-js=\"search-index.js\"></div>"
           "<a href=\"manual.pdf\">manual</a> <a href=\"talk.mp4\">talk</a>"
           "<a href=\"/other/page.html\">elsewhere</a></body></html>"));
    server.route("/static/app.js", ok("fetch('data/list.json').then(show);", "text/javascript"));
    server.route("/static/data/list.json", ok("[]", "application/json"));
    server.route("/docs/ph.gif", ok("GIF89a", "image/gif"));
    server.route("/docs/img/lazy.png", ok("PNG", "image/png"));
    server.route("/search-index.js", ok("var searchIndex = {};", "text/javascript"));
    server.route("/docs/manual.pdf", ok("%PDF-1.4", "application/pdf"));
    server.route("/docs/talk.mp4", ok("mp4", "video/mp4"));
    server.route("/other/page.html", ok("<html><body>other</body></html>"));

    CliResult run = cli({"mirror", server.url("/docs/index.html"), "folder", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("Its scope:      the start page's folder and below, with what its pages need from "
                           "anywhere\n"),
              std::string::npos)
        << run.out;
    const std::string site = dir.file("folder/127.0.0.1");
    // The script, what it loads, the lazy image, the search index and every file kind linked.
    for (const char* file : {"/static/app.js", "/static/data/list.json", "/docs/img/lazy.png",
                             "/search-index.js", "/docs/manual.pdf", "/docs/talk.mp4", "/docs/ph.gif"})
        EXPECT_TRUE(fileExists(site + file)) << file;
    EXPECT_FALSE(fileExists(site + "/other/page.html"));
    const std::string page = readWholeFile(site + "/docs/index.html");
    EXPECT_NE(page.find("src=\"../static/app.js\""), std::string::npos) << page;
    EXPECT_NE(page.find("data-src=\"img/lazy.png\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"manual.pdf\""), std::string::npos) << page;

    // --no-same-dir widens the copy to the site; --no-video narrows it.
    CliResult wide =
        cli({"mirror", server.url("/docs/index.html"), "wide", "--no-same-dir", "--no-video", "--quiet"});
    ASSERT_EQ(wide.status, 0) << wide.err << wide.out;
    EXPECT_NE(wide.out.find("Its scope:      the whole site, with"), std::string::npos) << wide.out;
    EXPECT_TRUE(fileExists(dir.file("wide/127.0.0.1/other/page.html")));
    EXPECT_TRUE(fileExists(dir.file("wide/127.0.0.1/docs/manual.pdf")));
    EXPECT_FALSE(fileExists(dir.file("wide/127.0.0.1/docs/talk.mp4")));
}

TEST_F(CliMirror, EntryOptionsShapeTheCopy) {
    CliResult run = cli({"mirror", server.url("/"), "shallow", "--levels", "1", "--no-images", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The start address ends in a slash and has no file name, so the page is named after the host,
    // with underscores for the dots.
    EXPECT_TRUE(fileExists(dir.file("shallow/127.0.0.1/127_0_0_1.htm")));
    EXPECT_FALSE(fileExists(dir.file("shallow/127.0.0.1/a.htm")));
    EXPECT_FALSE(fileExists(dir.file("shallow/127.0.0.1/logo.gif")));
}

TEST_F(CliMirror, AFailedAddressGivesStatusThreeAndStillSaysWhereTheCopyIs) {
    // No route exists for gone.htm, so this one link makes the crawl end with a failed address.
    server.route("/a.htm", ok("<html><body><a href=\"gone.htm\">gone</a></body></html>"));
    CliResult run = cli({"mirror", server.url("/"), "--quiet"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.out.find("Its index page: "), std::string::npos) << run.out;
    // The log carries the folder's name, like the index page and the project file beside it.
    EXPECT_NE(readWholeFile(dir.file(folder + "/" + folder + ".log")).find(server.url("/gone.htm")),
              std::string::npos);
}

// A Javadoc-like site: its script names index files that exist only inside zips. A guess the
// server answers 404 or 410 is no failure and leaves no failure page; the log says why. An address
// a tag also links fails as ever, whether the tag is read before the guess was answered or after.
TEST_F(CliMirror, AScriptsGuessThatIsNotFoundIsNoFailure) {
    struct Case {
        const char* name;
        const char* linkOnIndex;  // a tag's link on the start page
        const char* linkOnLate;   // one on a page that comes after the guesses were answered
        int status;
        const char* failed;  // the address that fails as a broken link
    };
    const Case cases[] = {
        {"only-guessed", "", "", 0, ""},
        {"linked-too", "<a href=\"module-search-index.js\">m</a>", "", 3, "/module-search-index.js"},
        {"linked-later", "", "<a href=\"../tag-search-index.js\">t</a>", 3, "/tag-search-index.js"},
    };
    server.route("/script.js",
                 ok("loadScripts(['tag-search-index.js', 'type-search-index.zip']);", "text/javascript"));
    server.route("/type-search-index.zip", ok("PK", "application/zip"));
    server.route("/tag-search-index.js", status(410));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/", ok(std::string("<html><head><script src=\"script.js\"></script><script>"
                                         "var moduleSearchIndex = 'module-search-index.js';</script></head>"
                                         "<body><a href=\"late/page.htm\">late</a>") +
                             c.linkOnIndex + "</body></html>"));
        Reply late = ok(std::string("<html><body>") + c.linkOnLate + "</body></html>");
        late.DelayMs = 400;
        server.route("/late/page.htm", late);
        CliResult run = cli({"mirror", server.url("/"), c.name, "--quiet"});
        EXPECT_EQ(run.status, c.status) << run.err << run.out;
        const std::string log = readWholeFile(dir.file(std::string(c.name) + "/" + folder + ".log"));
        const std::string site = dir.file(std::string(c.name) + "/127.0.0.1");
        EXPECT_TRUE(fileExists(site + "/type-search-index.zip"));
        if (c.status == 0) {
            for (const char* missing : {"/module-search-index.js", "/tag-search-index.js"}) {
                EXPECT_NE(log.find("Not found (guessed from a script): " + server.url(missing)),
                          std::string::npos)
                    << log;
                EXPECT_EQ(log.find("Failed: " + server.url(missing)), std::string::npos) << log;
                EXPECT_FALSE(fileExists(site + missing)) << missing;
            }
        } else {
            EXPECT_NE(log.find("Failed: " + server.url(c.failed)), std::string::npos) << log;
        }
    }
}

TEST_F(CliMirror, RefusesBadInputAndWritesNothing) {
    writeWholeFile(dir.file("plain-file"), "x");
    mkdir(dir.file("theirs").c_str(), 0755);
    writeWholeFile(dir.file("theirs/news.krv"), "not ours");
    mkdir(dir.file("tableonly").c_str(), 0755);
    // An empty .b3 file without a project beside it is already enough for the folder to count as
    // taken.
    writeWholeFile(dir.file("tableonly/news.b3"), "");
    // A DIR whose mirror project copies another address of the same host.
    ASSERT_EQ(cli({"mirror", server.url("/a.htm"), "other-start", "--levels", "1", "--quiet"}).status, 0);
    // Taken after the preparations, including the mirror made in other-start, so the files they
    // created do not count as changes.
    std::set<std::string> before = tree(dir.path());
    const std::size_t requestsBefore = server.requests().size();

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"mirror", "ftp://127.0.0.1/"}, 1, "not a web address"},
        {{"mirror", "example.com", "x"}, 1, "not a web address"},
        {{"mirror", "http://"}, 1, "not a web address"},
        {{"mirror", server.url("/"), "plain-file"}, 1, "cannot write there"},
        {{"mirror", server.url("/"), "plain-file/below"}, 1, "cannot write there"},
        {{"mirror", server.url("/"), "theirs"}, 1, "holds another project"},
        {{"mirror", server.url("/"), "tableonly"}, 1, "holds another project"},
        {{"mirror", server.url("/"), "other-start"}, 1, "holds another project"},
        {{"mirror"}, 2, "missing address"},
        {{"mirror", server.url("/"), "a", "b"}, 2, "unexpected argument"},
        {{"mirror", server.url("/"), "--levels", "100"}, 2, "--levels"},
        {{"mirror", server.url("/"), "--levles", "3"}, 2, "did you mean --levels?"},
    };
    for (const Case& c : cases) {
        CliResult run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args.back() << ": " << run.err;
        // Compared after each command, so that a stray file is reported with the row that made it.
        EXPECT_EQ(tree(dir.path()), before) << c.args.back();
    }
    EXPECT_EQ(server.requests().size(), requestsBefore) << "only the setup's crawl reached the server";
}

TEST_F(CliMirror, RefusesAFolderTheUserCannotWriteIn) {
    // The superuser may write regardless of the mode set below, so the refusal could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    // Mode 0500 lets the owner list and enter the folder but create nothing in it.
    mkdir(dir.file("locked").c_str(), 0500);
    CliResult run = cli({"mirror", server.url("/"), "locked/copy"});
    // Write permission is given back before the checks, so that the folder can be cleared away
    // however they turn out.
    chmod(dir.file("locked").c_str(), 0700);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write there"), std::string::npos) << run.err;
    EXPECT_FALSE(fileExists(dir.file("locked/copy")));
}

TEST(MirrorFolderName, IsTheHostInLowerCaseWithItsPort) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"http://Example.ORG/a/b.htm", "example.org"},
        {"http://example.org:8080/", "example.org-8080"},
        {"www.example.org", "www.example.org"},
        {"http://../x", std::nullopt},
        {"mailto:x@example.org", std::nullopt},
        // The host folder's own rule, never "[-0"; a userinfo is no host.
        {"http://[::1]:8080/", "[--1]-8080"},
        {"http://user:pass@host/", "host"},
        {"http://b\xc3\xbc"
         "cher.example/",
         "xn--bcher-kva.example"},
        {"http://[/", std::nullopt},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(cli::mirrorFolderName(url), name) << url;
}

}  // namespace
}  // namespace arv::testing
