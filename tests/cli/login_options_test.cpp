// The form login options of the real program against a site on 127.0.0.1: --login with the
// fields from standard input copies the pages behind the login and keeps the login with the
// project (its values protected), a later update logs in again on its own, a wrong password
// stops the copy with exit status 4 and copies nothing, and the options refuse what they cannot use.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli_runner.h"
#include "crawl/reports/crawl_texts.h"
#include "platform/secrets.h"
#include "platform/text_table.h"
#include "support/paths.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

class CliLogin : public ::testing::Test {
protected:
    void SetUp() override {
        server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.Target == "/robots.txt") return status(404);
            const std::string form =
                "<form method=post action=/in><input type=hidden name=t value=k1>"
                "<input name=user><input type=password name=pass></form>";
            if (request.Target == "/login") return ok(form);
            if (request.Target == "/in") {
                if (request.Body != "t=k1&user=alice&pass=pw%21") return ok(form);
                Reply in = redirect(303, "/");
                in.Headers.emplace_back("Set-Cookie", "sid=9; Path=/");
                return in;
            }
            if (request.header("Cookie") != std::optional<std::string>("sid=9"))
                return redirect(302, "/login");
            if (request.Target == "/") return ok("<html><a href=p.htm>p</a></html>");
            if (request.Target == "/p.htm") return ok("<html>private</html>");
            return status(404);
        });
        folder = dir.file("127.0.0.1-" + std::to_string(server.port()));
    }
    CliResult cli(std::vector<std::string> args, const std::string& input = "") {
        return runCliIn(dir.path(), config, args, input);
    }

    TempDir dir;
    LocalHttpServer server;
    std::string config = dir.file("config");
    std::string folder;
};

TEST_F(CliLogin, LogsInCopiesAndLogsInAgainOnTheUpdate) {
    CliResult run =
        cli({"mirror", server.url("/"), "--quiet", "--login", server.url("/login"), "--login-data-stdin"},
            "user=alice&pass=pw%21\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readWholeFile(folder + "/127.0.0.1/p.htm").find("private"), std::string::npos);
    const std::string project = folder + "/127.0.0.1-" + std::to_string(server.port()) + ".krv";
    const std::string login = folder + "/127.0.0.1-" + std::to_string(server.port()) + ".login";
    // The password in neither form it was given (a protected value is random text that may hold
    // "pw" by chance, never "pw!").
    for (const std::string& file : {login, project}) {
        EXPECT_EQ(readWholeFile(file).find("pw!"), std::string::npos) << file;
        EXPECT_EQ(readWholeFile(file).find("pw%21"), std::string::npos) << file;
    }
    EXPECT_NE(readWholeFile(login).find(" field user="), std::string::npos);

    server.clearLog();
    ::unlink((folder + "/127.0.0.1-" + std::to_string(server.port()) + ".cookies").c_str());
    CliResult update = cli({"update", project, "--quiet"});
    ASSERT_EQ(update.status, 0) << update.err;
    int logins = 0;
    for (const ReceivedRequest& request : server.requests()) logins += request.Target == "/in";
    EXPECT_EQ(logins, 1);
}

TEST_F(CliLogin, AWrongPasswordStopsWithStatusFourAndCopiesNothing) {
    CliResult run = cli({"mirror", server.url("/"), "--quiet", "--login", server.url("/login"),
                         "--login-data", "user=alice&pass=nope"});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE((run.out + run.err).find("The login at " + server.url("/login") + " did not succeed"),
              std::string::npos)
        << run.out << run.err;
    EXPECT_FALSE(fileExists(folder + "/127.0.0.1/p.htm"));
    EXPECT_EQ((run.out + run.err).find("nope"), std::string::npos);
}

TEST_F(CliLogin, RefusesLoginOptionsItCannotUse) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--login", "ftp://x/login", "--login-data", "a=1"},
          std::vector<std::string>{"--login", server.url("/login")},
          std::vector<std::string>{"--login-data", "user=alice"},
          std::vector<std::string>{"--login", server.url("/login"), "--login-data", "=x"}}) {
        std::vector<std::string> command = {"mirror", server.url("/"), "--quiet"};
        command.insert(command.end(), args.begin(), args.end());
        const CliResult run = cli(command);
        EXPECT_NE(run.status, 0) << args[0];
        EXPECT_FALSE(fileExists(folder)) << args[0];
    }
}

// The refusals of the fields say what the desktop's Login page says for the same fault.
TEST_F(CliLogin, RefusesBadLoginFieldsInTheWordsTheDesktopUses) {
    const std::string tooLong(static_cast<std::size_t>(maxProtectablePasswordLength()) + 1, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"=x", text(TextLoginFieldsForm)},
        {"user=alice&pass=" + tooLong, formatText(TextLoginValueTooLong, maxProtectablePasswordLength())},
    };
    for (const auto& [data, words] : cases) {
        const CliResult run = cli(
            {"mirror", server.url("/"), "--quiet", "--login", server.url("/login"), "--login-data", data});
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("--login-data: " + words), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace arv::testing
