/*
 * Drives a browser through BrowserSession and checks the finished pages it hands back. Each
 * request the browser makes is paused, and renderAll() answers it from a map of bodies or refuses
 * it, so no page needs a network. The loop waits, steps the session, answers what paused and
 * collects what finished; without the steps nothing moves on. Tests that need the real Chromium
 * skip themselves where it is absent, while the failure tests use small shell scripts or a missing
 * program.
 */
#include "render/browser_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "net/network.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

// Asks for the default program, the one a session uses when settings.program is left alone.
bool haveChromium() { return browserAvailable(DefaultBrowserProgram); }

// A page whose text and links exist only after a fetch() and a timer, and an image that loads only
// when seen.
const char* ScriptBuiltPage = R"(<!DOCTYPE html>
<html><head><title>shell</title></head><body>
<div id="list"></div>
<img id="lazy" data-src="/lazy.png" alt="lazy">
<script>
fetch('/items.json').then(r => r.json()).then(items => {
  for (const item of items) {
    const a = document.createElement('a');
    a.href = item.href; a.textContent = item.text;
    document.getElementById('list').appendChild(a);
  }
});
setTimeout(() => {
  const p = document.createElement('p'); p.id = 'late'; p.textContent = 'written later';
  document.body.appendChild(p);
}, 300);
new IntersectionObserver((entries, o) => {
  for (const e of entries) if (e.isIntersecting) { e.target.src = e.target.dataset.src; o.unobserve(e.target); }
}).observe(document.getElementById('lazy'));
</script>
<div style="height: 5000px"></div>
<img id="native" loading="lazy" src="/native.png" style="position:absolute; top: 4800px">
</body></html>)";

// Only the 8 bytes that open a PNG file, with no picture behind them. That is enough here, because
// the tests look at requests and attributes and not at pixels.
const std::string Png = std::string("\x89PNG\r\n\x1a\n", 8);

// One object serves a whole test, so asked goes on growing over several calls of renderAll(). A
// path with no entry in bodies is refused.
struct Served {
    std::map<std::string, std::string> bodies;  // by path
    std::vector<std::string> asked;             // every url paused, in order
};

// Runs the session's loop as the crawl does: wait on its descriptors, step, answer what paused.
std::vector<RenderOutcome> renderAll(BrowserSession& session, Served& served, const std::string& origin,
                                     std::size_t pages, int maxMs = 30000) {
    // May hold more than the wanted pages, since all that finished in one step are taken, or fewer
    // when the time runs out. Callers therefore check the size before they use an element.
    std::vector<RenderOutcome> done;
    const std::uint32_t start = tickCount();
    while (done.size() < pages && ticksBetween(start, tickCount()) < static_cast<std::uint32_t>(maxMs)) {
        // The set is built anew in each turn, because what the session waits for changes as it
        // goes on.
        WaitSet waits;
        session.addWaits(waits, tickCount());
        // The wait is bounded so that the time limit in the loop condition is looked at even if
        // nothing happens.
        waits.wait(200);
        session.step(tickCount());
        for (const PausedRequest& request : session.takePaused()) {
            served.asked.push_back(request.url);
            // rfind with position 0 tests only whether the url begins with the origin. A url of
            // another host gives an empty path and is refused below.
            const std::string path =
                request.url.rfind(origin, 0) == 0 ? request.url.substr(origin.size()) : std::string();
            const auto it = served.bodies.find(path);
            if (path.empty() || it == served.bodies.end()) {
                // Refusing is an answer too. A request left paused would keep its page waiting.
                session.refuse(request);
                continue;
            }
            const std::string type = path.ends_with(".json")  ? "application/json"
                                     : path.ends_with(".png") ? "image/png"
                                                              : "text/html";
            session.fulfill(request, 200, {{"Content-Type", type}}, it->second);
        }
        for (RenderOutcome& outcome : session.takeFinished()) done.push_back(std::move(outcome));
    }
    return done;
}

TEST(BrowserSession, RendersScriptBuiltContentAndLazyImagesWithEveryRequestAnsweredByUs) {
    // GTEST_SKIP returns from the test, so nothing after it runs without the browser.
    if (!haveChromium()) GTEST_SKIP() << "no /usr/bin/chromium";
    // The server is where the page claims to come from; the browser must never reach it.
    testing::LocalHttpServer server({{"/page.html", testing::ok("from the network")}});
    testing::TempDir temp;
    RenderSettings settings;
    settings.tempRoot = temp.path();
    BrowserSession session(settings);
    Served served;
    served.bodies = {
        {"/page.html", ScriptBuiltPage},
        {"/items.json", R"([{"href": "/one.html", "text": "One"}, {"href": "two.html", "text": "Two"}])"},
        {"/lazy.png", Png},
        {"/native.png", Png}};
    // The origin is that of a server which is really listening, so a request that slipped past the
    // session would be counted there and bring back the wrong text.
    const std::string origin = server.url("");
    // An answer of 1 or more means that the page was taken on; -1 is a failure to start.
    ASSERT_GE(session.open(origin + "/page.html", tickCount()), 1) << session.startFailure();
    const std::uint32_t start = tickCount();
    std::vector<RenderOutcome> done = renderAll(session, served, origin, 1);
    const std::uint32_t took = ticksBetween(start, tickCount());
    ASSERT_EQ(done.size(), 1u);
    ASSERT_TRUE(done[0].ok) << done[0].failure;
    const std::string& html = done[0].html;
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u) << html.substr(0, 80);
    // Both links come from items.json, so they prove that the fetch was answered and its script
    // ran. They keep the form they had in the data: "two.html" is not turned into a full address.
    EXPECT_NE(html.find("<a href=\"/one.html\">One</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"two.html\">Two</a>"), std::string::npos);
    // The page writes this text 300 ms after loading, so the copy must not be taken as soon as the
    // page has loaded.
    EXPECT_NE(html.find("written later"), std::string::npos);
    EXPECT_NE(html.find("src=\"/lazy.png\""), std::string::npos);
    // The page's scripts are inert in the copy.
    EXPECT_NE(html.find("<script type=\"text/plain\">"), std::string::npos);
    // The last image lies 4800 pixels down and the browser asks for it only when it comes near the
    // view, so its request shows that the page was viewed to its lower end.
    for (const char* path : {"/page.html", "/items.json", "/lazy.png", "/native.png"})
        EXPECT_NE(std::find(served.asked.begin(), served.asked.end(), origin + path), served.asked.end())
            << path << " " << html;
    EXPECT_EQ(server.connectionCount(), 0);
    // Well below the 30000 ms that renderAll() allows: the page must be found finished, not run
    // into a time limit.
    EXPECT_LT(took, 5000u);
}

TEST(BrowserSession, KeptScriptsStayRunnableAndRefusedRequestsDoNotStopThePage) {
    if (!haveChromium()) GTEST_SKIP() << "no /usr/bin/chromium";
    testing::LocalHttpServer server;
    testing::TempDir temp;
    RenderSettings settings;
    settings.tempRoot = temp.path();
    // With this set, script elements keep their type in the copy; the test above, without it,
    // finds text/plain in its place.
    settings.keepScripts = true;
    BrowserSession session(settings);
    Served served;
    served.bodies = {{"/p.html",
                      "<!DOCTYPE html><html><body><img src=\"http://elsewhere.invalid/x.png\">"
                      "<script type=\"module\">document.body.append('ran')</script>"
                      "<script type=\"application/ld+json\">{}</script></body></html>"}};
    const std::string origin = server.url("");
    ASSERT_GE(session.open(origin + "/p.html", tickCount()), 1);
    std::vector<RenderOutcome> done = renderAll(session, served, origin, 1);
    ASSERT_EQ(done.size(), 1u);
    ASSERT_TRUE(done[0].ok) << done[0].failure;
    EXPECT_NE(done[0].html.find("<script type=\"module\">"), std::string::npos) << done[0].html;
    EXPECT_NE(done[0].html.find("ran"), std::string::npos);
    // The image was asked for and refused as foreign to the origin, and yet the page above ended
    // with ok.
    EXPECT_NE(std::find(served.asked.begin(), served.asked.end(), "http://elsewhere.invalid/x.png"),
              served.asked.end());
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST(BrowserSession, SeveralTabsAtOnceAndDataScriptsKeepTheirType) {
    if (!haveChromium()) GTEST_SKIP() << "no /usr/bin/chromium";
    testing::TempDir temp;
    RenderSettings settings;
    settings.tempRoot = temp.path();
    settings.tabs = 3;
    BrowserSession session(settings);
    Served served;
    // No server stands behind this name; all five pages come from the map.
    const std::string origin = "http://site.test";
    for (int i = 0; i < 5; ++i)
        served.bodies["/" + std::to_string(i) + ".html"] =
            "<html><body><script type=\"application/json\">[1]</script><script>document.body.append('page " +
            std::to_string(i) + "')</script></body></html>";
    std::size_t opened = 0;
    std::vector<RenderOutcome> done;
    const std::uint32_t start = tickCount();
    while (done.size() < 5 && ticksBetween(start, tickCount()) < 30000) {
        // Fills each free tab before waiting. With 3 tabs and 5 pages, the last two can open only
        // after others have finished.
        while (opened < 5 && session.tabFree())
            ASSERT_GE(session.open(origin + "/" + std::to_string(opened++) + ".html", tickCount()), 1);
        EXPECT_LE(session.pagesOpen(), 3u);
        // Asks for one page at a time so that control comes back here to refill the tab it frees.
        // The 2000 ms limit one call, and the loop around it limits the whole.
        for (RenderOutcome& outcome : renderAll(session, served, origin, 1, 2000))
            done.push_back(std::move(outcome));
    }
    ASSERT_EQ(done.size(), 5u);
    for (const RenderOutcome& outcome : done) {
        ASSERT_TRUE(outcome.ok) << outcome.failure;
        EXPECT_EQ(outcome.html.rfind("<html>", 0), 0u);  // no doctype in the page: none added
        // This type is data and cannot run, so it stays as it is even though keepScripts is not
        // set.
        EXPECT_NE(outcome.html.find("<script type=\"application/json\">[1]</script>"), std::string::npos);
        // In the page as served, "page " follows a quote mark, never a closing script tag. This
        // text can therefore only come from a script that ran.
        EXPECT_NE(outcome.html.find("</script>page "), std::string::npos);
    }
}

// A browser that ends at once, or never answers, fails its page within bounded time; the session
// starts a browser again for the next page.
TEST(BrowserSession, ABrowserThatEndsOrHangsFailsItsPageAndIsStartedAgain) {
    testing::TempDir temp;
    struct Case {
        const char* name;
        const char* script;
    };
    // exec puts sleep in the place of the shell, so the process the session started is itself the
    // one that hangs, with no child behind it.
    for (const Case c : {Case{"ends", "#!/bin/sh\nexit 0\n"}, Case{"hangs", "#!/bin/sh\nexec sleep 60\n"}}) {
        const std::string program = temp.path() + "/" + c.name;
        testing::writeWholeFile(program, c.script);
        // The session runs the file as a program, which needs the execute permission.
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        RenderSettings settings;
        settings.program = program;
        settings.tempRoot = temp.path();
        // Both limits are short against the 5000 ms given to renderAll() below, so a hanging
        // browser is given up by the session and not by the test's own loop.
        settings.times.capMs = 300;
        settings.answerGraceMs = 200;
        BrowserSession session(settings);
        Served served;
        // Both rounds use the same session: the second open() must succeed although the browser of
        // the first has failed.
        for (int round = 0; round < 2; ++round) {
            // A program that starts and then ends still counts as started, so the failure arrives
            // as an outcome and not as -1.
            ASSERT_GE(session.open("http://site.test/", tickCount()), 1) << c.name;
            std::vector<RenderOutcome> done = renderAll(session, served, "http://site.test", 1, 5000);
            ASSERT_EQ(done.size(), 1u) << c.name;
            EXPECT_FALSE(done[0].ok);
            EXPECT_FALSE(done[0].failure.empty());
        }
    }
}

TEST(BrowserSession, NoBrowserProgramIsAStartFailure) {
    RenderSettings settings;
    settings.program = "/nonexistent/chromium";
    BrowserSession session(settings);
    // A program that cannot be started is reported at once by open(), with no outcome to wait for,
    // and the message names the path that was tried.
    EXPECT_EQ(session.open("http://site.test/", tickCount()), -1);
    EXPECT_NE(session.startFailure().find("/nonexistent/chromium"), std::string::npos);
}

}  // namespace
}  // namespace arv
