// Rendered crawls: a page whose text and links only its scripts make is stored as the browser left
// it, with every request the browser made answered by the crawl itself (one fetch per address,
// the crawl's own User-Agent, the entry's rules), and the copy opened from disk shows it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl/engine/render_pass.h"
#include "crawl/store/file_writer.h"
#include "crawl_fixture.h"
#include "render/browser_process.h"
#include "support/paths.h"
#include "testing/env_guard.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::Gif;
using testing::ok;
using testing::readWholeFile;

const char* Shell = R"(<!DOCTYPE html>
<html><head><title>shell</title><link rel="stylesheet" href="style.css"><script src="app.js"></script></head>
<body><h1>Listing</h1><ul id="list"></ul>
<img id="lazy" data-src="lazy.gif" alt="">
<div style="height: 4000px"></div>
</body></html>)";

const char* App = R"(
document.addEventListener('DOMContentLoaded', () => {
  fetch('items.json').then(r => r.json()).then(items => {
    for (const item of items) {
      const li = document.createElement('li');
      li.innerHTML = '<a href="' + item.href + '">' + item.text + '</a>';
      document.getElementById('list').appendChild(li);
    }
  });
  fetch('secret/data.json').catch(() => {});
  setTimeout(() => {
    const p = document.createElement('p');
    p.innerHTML = 'written later <a href="late.html">late</a>';
    document.body.appendChild(p);
  }, 300);
  new IntersectionObserver((entries, o) => {
    for (const e of entries) if (e.isIntersecting) { e.target.src = e.target.dataset.src; o.unobserve(e.target); }
  }).observe(document.getElementById('lazy'));
});
)";

class CrawlRender : public CrawlFixture {
protected:
    void site() {
        server.route("/index.html", ok(Shell));
        server.route("/app.js", ok(App, "text/javascript"));
        server.route("/style.css", ok("h1 { color: green }", "text/css"));
        server.route("/items.json",
                     ok(R"([{"href": "one.html", "text": "One"}, {"href": "two.html", "text": "Two"}])",
                        "application/json"));
        server.route("/secret/data.json", ok("{}", "application/json"));
        server.route("/lazy.gif", ok(Gif, "image/gif"));
        for (const char* page : {"/one.html", "/two.html", "/late.html"})
            server.route(page, ok(std::string("<html><body>page ") + page + "</body></html>"));
    }
    ProjectEntry& renderingEntry() {
        ProjectEntry& entry = appendEntry(server.url("/index.html"), 2, true);
        entry.IncludeOther = 1;  // the listing's JSON
        entry.IncludeJava = 1;   // and the script
        entry.ExcludePatterns = "*/secret/*";
        entry.Render = 1;
        return entry;
    }
    std::string stored(const std::string& name) const { return readWholeFile(hostDir() + "/" + name); }
};

TEST_F(CrawlRender, ScriptBuiltPageIsStoredAsRenderedWithEveryRequestTheCrawlsOwn) {
    if (!browserAvailable(DefaultBrowserProgram)) GTEST_SKIP() << "no /usr/bin/chromium";
    site();
    renderingEntry();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);

    const std::string page = stored("index.html");
    EXPECT_NE(page.find("written later"), std::string::npos) << page;
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // Links that only the scripts made are rewritten and joined the crawl; the lazy image too.
    for (const char* link :
         {"href=\"one.html\"", "href=\"two.html\"", "href=\"late.html\"", "src=\"lazy.gif\""})
        EXPECT_NE(page.find(link), std::string::npos) << link << "\n" << page;
    for (const char* file :
         {"one.html", "two.html", "late.html", "lazy.gif", "items.json", "app.js", "style.css"})
        EXPECT_TRUE(fileExists(hostDir() + "/" + file)) << file;
    // The stored copy's scripts are inert: what they made is already in it.
    EXPECT_NE(page.find("<script src=\"app.js\" type=\"text/plain\""), std::string::npos) << page;

    // Nothing fetched twice, nothing the rules exclude, and no request of the browser's own.
    for (const char* target :
         {"/index.html", "/app.js", "/style.css", "/items.json", "/lazy.gif", "/one.html", "/late.html"})
        EXPECT_EQ(requestsFor(target), 1) << target;
    EXPECT_EQ(requestsFor("/secret/data.json"), 0);
    EXPECT_EQ(requestsFor("/favicon.ico"), 0);  // the browser's own look-up is not the page's
    for (const auto& request : server.requests()) {
        const std::string agent = request.header("User-Agent").value_or("");
        EXPECT_EQ(agent.find("Chrome"), std::string::npos) << request.Target << ": " << agent;
        EXPECT_FALSE(agent.empty()) << request.Target;
    }
}

// The writer thread still holding the fetched page when its rendering is done: the rendered page
// waits for it, so the fetched bytes never land over the rendered ones.
TEST_F(CrawlRender, ARenderedPageIsNotOverwrittenByItsFetchedCopyLandingLate) {
    if (!browserAvailable(DefaultBrowserProgram)) GTEST_SKIP() << "no /usr/bin/chromium";
    // Nothing for the browser to wait for: the rendering ends well before the writer's batch.
    server.route("/inline.html",
                 ok("<!DOCTYPE html><html><body><script>setTimeout(() => { document.body.append("
                    "'written ' + 'later'); }, 50);</script></body></html>"));
    appendEntry(server.url("/inline.html"), 1, true).Render = 1;
    FileWriter::setBatchDelayForTests(2000);
    const int status = crawl(CrawlMode::Rebuild);
    FileWriter::setBatchDelayForTests(0);
    ASSERT_EQ(status, 1);
    const std::string page = stored("inline.html");
    EXPECT_NE(page.find("written later"), std::string::npos) << page;
}

// The copy opened from disk in headless Chromium, as the off-line check opens it: the rendered
// text is there without any script running, and each of its links leads to a stored file.
TEST_F(CrawlRender, TheStoredCopyOpenedFromDiskShowsTheRenderedPageAndItsLinksWork) {
    if (!browserAvailable(DefaultBrowserProgram)) GTEST_SKIP() << "no /usr/bin/chromium";
    site();
    renderingEntry();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);

    testing::TempDir profile;
    const std::string command =
        std::string(DefaultBrowserProgram) +
        " --headless=new --disable-gpu --no-first-run --user-data-dir=" + profile.path() +
        (::geteuid() == 0 ? " --no-sandbox" : "") + " --dump-dom 'file://" + hostDir() +
        "/index.html' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dom;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) dom.append(buffer, n);
    ::pclose(pipe);
    EXPECT_NE(dom.find("written later"), std::string::npos) << dom;
    int links = 0;
    for (std::size_t at = dom.find("href=\""); at != std::string::npos; at = dom.find("href=\"", at + 6)) {
        const std::size_t start = at + 6;
        const std::string target = dom.substr(start, dom.find('"', start) - start);
        EXPECT_TRUE(fileExists(hostDir() + "/" + target)) << target;
        ++links;
    }
    EXPECT_GE(links, 4);  // the sheet and the three pages
}

// A browser that cannot render the page leaves the copy of the fetched page, with a log line.
TEST_F(CrawlRender, APageThatCannotBeRenderedKeepsItsFetchedCopy) {
    const std::string fake = base.file("dying-browser");
    testing::writeWholeFile(fake, "#!/bin/sh\nexit 1\n");
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    testing::EnvGuard browser;
    browser.set("ARVENSTOW_BROWSER", fake);
    site();
    renderingEntry();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const std::string page = stored("index.html");
    EXPECT_NE(page.find("<h1>Listing</h1>"), std::string::npos);
    EXPECT_EQ(page.find("written later"), std::string::npos);
    EXPECT_NE(readWholeFile(base.file("site.log"))
                  .find("Not rendered, the page is kept as fetched: " + server.url("/index.html")),
              std::string::npos)
        << readWholeFile(base.file("site.log"));
}

TEST(RenderBrowser, AMissingBrowserIsNamedWithItsDebianPackage) {
    testing::EnvGuard browser;
    browser.set("ARVENSTOW_BROWSER", "/nonexistent/chromium");
    const std::string missing = renderBrowserMissing();
    EXPECT_NE(missing.find("Debian package chromium"), std::string::npos) << missing;
    EXPECT_NE(missing.find("/nonexistent/chromium"), std::string::npos);
}

}  // namespace
}  // namespace arv
