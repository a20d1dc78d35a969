// --render, --keep-scripts and --render-tabs as the real program takes them: kept in the entry of
// the project mirror writes, the copy rendered, and a clear refusal where no browser is installed.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "project/project.h"
#include "project/project_file.h"
#include "render/browser_process.h"
#include "testing/env_guard.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

class CliRender : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/", ok("<!DOCTYPE html><html><body><p id=\"p\">shell</p>"
                             "<script>document.getElementById('p').textContent = 'made by a script'</script>"
                             "</body></html>"));
        folder = "127.0.0.1-" + std::to_string(server.port());
    }
    CliResult cli(std::vector<std::string> args) { return runCliIn(dir.path(), config, args); }

    TempDir dir;
    LocalHttpServer server;
    std::string config = dir.file("config");
    std::string folder;
};

TEST_F(CliRender, MirrorKeepsTheRenderingSettingsInTheEntryAndRendersTheCopy) {
    if (!browserAvailable(DefaultBrowserProgram)) GTEST_SKIP() << "no /usr/bin/chromium";
    CliResult run =
        cli({"mirror", server.url("/"), "--render", "--render-tabs", "2", "--keep-scripts", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto project = createProject();
    ASSERT_EQ(readProjectFile(dir.file(folder + "/" + folder + ".krv"), *project), 1);
    const ProjectEntry& entry = *project->Entries.at(0);
    EXPECT_EQ(entry.Render, 1);
    EXPECT_EQ(entry.RenderTabs, 2);
    EXPECT_EQ(entry.KeepScripts, 1);
    const std::string page = readWholeFile(dir.file(folder + "/127.0.0.1/127_0_0_1.htm"));
    EXPECT_NE(page.find("<p id=\"p\">made by a script</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("<script>document"), std::string::npos);  // kept runnable
}

TEST_F(CliRender, RefusesToRenderWithoutABrowserAndNamesThePackage) {
    EnvGuard browser;
    browser.set("ARVENSTOW_BROWSER", dir.file("no-such-browser"));
    CliResult run = cli({"mirror", server.url("/"), "--render", "--quiet"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("install the Debian package chromium"), std::string::npos) << run.err;
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CliRender, RefusesATabCountOutOfRange) {
    for (const char* tabs : {"0", "33", "x"}) {
        CliResult run = cli({"mirror", server.url("/"), "--render-tabs", tabs, "--quiet"});
        EXPECT_NE(run.status, 0) << tabs;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace arv::testing
