/*
 * Checks how a browser command is found, turned into a command line and started. A command comes
 * from the BROWSER variable or from the desktop entry of the default browser, with "%1" marking
 * the argument's place; detectBrowser gives just the program part of it. The text functions are
 * tested with tables. The rest runs in BrowserEnvironment, where small shell scripts in a
 * temporary directory play xdg-settings, xdg-open and the browser. Launched programs run on their
 * own, so the tests learn what happened from a file the script writes.
 */
#include "platform/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using Words = std::vector<std::string>;

// The execute permission is needed because these scripts are started as programs, found through
// PATH or by their full path.
void writeScript(const std::string& path, const std::string& body) {
    testing::writeWholeFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// A launched program runs on its own; wait (bounded) for the file it writes last.
std::string waitForFile(const std::string& path) {
    // Gives up after 500 checks 10 ms apart, about 5 seconds, so a program that never writes its
    // file fails the comparison instead of hanging the test.
    for (int i = 0; i < 500 && !testing::fileExists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return testing::readWholeFile(path);
}

TEST(CutBrowserCommand, CutsAtPercentOrAnOptionNeverInsideTheProgramName) {
    struct Case {
        const char* command;
        const char* expected;
    };
    // A dash starts an option only after white space, so "google-chrome-stable" stays whole while
    // "browser\t-x" is cut. Inside quotes neither counts: "/opt/a -b/browser" keeps its blank and
    // dash, and the quotes stay in the result.
    const Case cases[] = {
        {"/usr/bin/firefox-esr %1", "/usr/bin/firefox-esr"},
        {"google-chrome-stable %1", "google-chrome-stable"},
        {"X:\\B\\browser.exe -nohome", "X:\\B\\browser.exe"},
        {"\"/opt/My Browser/b\" -x %1", "\"/opt/My Browser/b\""},
        {"\"/opt/a -b/browser\" %1", "\"/opt/a -b/browser\""},
        {"browser --new-window %1", "browser"},
        {"browser\t-x", "browser"},
        {"firefox", "firefox"},
        {"browser   ", "browser"},
        {"a%b", "a"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cutBrowserCommand(c.command), c.expected) << c.command;
}

TEST(FillCommandTemplate, PutsTheArgumentAtItsPlaceholderAndCopiesTheRest) {
    struct Case {
        const char* commandTemplate;
        const char* argument;
        const char* expected;
    };
    // "-h" and "-1" count as placeholders only as whole words, which leaves "my-1browser", "foo-h"
    // and "-help" alone. Just one placeholder is filled, so in "b %1 %1" the second stays as text.
    const Case cases[] = {
        {"browser %1", "/a.htm", "browser /a.htm"},
        {"browser -h %1", "/a.htm", "browser -h /a.htm"},  // "%1" is preferred to an option
        {"browser -nohome %1", "/a.htm", "browser -nohome /a.htm"},
        {"browser %h", "/a.htm", "browser /a.htm"},
        {"browser -h", "/a.htm", "browser /a.htm"},
        {"browser -1", "/a.htm", "browser /a.htm"},
        {"browser --url=%1 --new", "/a.htm", "browser --url=/a.htm --new"},
        {"browser %2 %1", "/a.htm", "browser %2 /a.htm"},
        {"my-1browser foo-h %1", "/a.htm", "my-1browser foo-h /a.htm"},
        {"my-hbrowser -help", "/a.htm", "my-hbrowser -help"},  // no placeholder: nothing added
        {"browser", "/a.htm", "browser"},
        {"b %1 %1", "x%1", "b x%1 %1"},  // the argument is never searched again
        {"%1", "/a.htm", "/a.htm"},
        {"", "/a.htm", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fillCommandTemplate(c.commandTemplate, c.argument), c.expected) << c.commandTemplate;
    }
}

TEST(SplitCommandLine, RespectsQuotesAndEscapes) {
    struct Case {
        const char* line;
        Words expected;
    };
    // Quoting works as in a shell, but nothing is run or expanded: ";", "|", "$(...)" and
    // backquotes stay plain text. Quoted and bare parts that touch form one word, so a"b c"d gives
    // "ab cd", and a pair of empty quotes gives an empty word.
    const Case cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"  \t ", {}},
        {"", {}},
        {"\"/opt/My Browser/b\" --x", {"/opt/My Browser/b", "--x"}},
        {"'single quoted' x", {"single quoted", "x"}},
        {"a\\ b", {"a b"}},
        {"\"\"", {""}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"'$(rm -rf x) `y`'", {"$(rm -rf x) `y`"}},
        {"x ; y | z", {"x", ";", "y", "|", "z"}},
        {"\"unterminated quote", {"unterminated quote"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.expected) << c.line;
}

TEST(LaunchCommand, SucceedsExactlyWhenTheProgramStarts) {
    EXPECT_TRUE(launchCommand({"true"}));
    // The result tells whether the program could be started; its exit status of 3 plays no part.
    EXPECT_TRUE(launchCommand({"/bin/sh", "-c", "exit 3"}));  // started, whatever it answers
    EXPECT_FALSE(launchCommand({"/nonexistent/program"}));
    EXPECT_FALSE(launchCommand({"no-such-program-for-arvenstow-tests"}));
    EXPECT_FALSE(launchCommand({}));
    EXPECT_FALSE(launchCommand({""}));
}

TEST(CaptureOutput, ReadsTheOutputOrGivesUpAtTheTimeOut) {
    EXPECT_EQ(captureOutput({"echo", "hello"}, 5000), std::optional<std::string>("hello\n"));
    // The program would run for 10 seconds, so giving up after 100 ms has to yield no value rather
    // than partial output.
    EXPECT_FALSE(captureOutput({"sleep", "10"}, 100));
    EXPECT_FALSE(captureOutput({"no-such-program-for-arvenstow-tests"}, 1000));
}

// PATH holds nothing but the temporary bin directory, so the tools and browsers installed on the
// machine cannot affect the result. Scripts therefore have to call outside programs by full path,
// as with /bin/mv.
class BrowserEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(temp.file("bin"));
        std::filesystem::create_directories(temp.file("home/applications"));
        std::filesystem::create_directories(temp.file("system/applications"));
        env.unset("BROWSER");
        env.set("PATH", temp.file("bin"));
        env.set("XDG_DATA_HOME", temp.file("home"));
        env.set("XDG_DATA_DIRS", temp.file("system"));
    }
    void defaultBrowserIs(const std::string& desktopId) {
        // The script answers only the exact question "get default-web-browser" and fails on other
        // arguments, so a wrong call shows up as no browser found.
        writeScript(temp.file("bin/xdg-settings"),
                    "[ \"$1 $2\" = \"get default-web-browser\" ] || exit 1\necho '" + desktopId + "'\n");
    }
    void desktopEntry(const std::string& where, const std::string& id, const std::string& exec) {
        // The second Exec line belongs to an action and not to the entry itself. It is there to be
        // passed over: a reader that took the last Exec would return "other".
        testing::writeWholeFile(temp.file(where + "/applications/" + id),
                                "[Desktop Entry]\nName=Fake\nType=Application\nExec=" + exec +
                                    "\n\n[Desktop Action new-window]\nExec=other --new-window %u\n");
    }
    testing::TempDir temp;
    testing::EnvGuard env;
};

TEST_F(BrowserEnvironment, DetectsTheBrowserVariableFirst) {
    // A complete desktop entry is set up as well, so the cases show that BROWSER wins over it and
    // not merely that it works alone.
    desktopEntry("home", "fake.desktop", "/usr/bin/other %u");
    defaultBrowserIs("fake.desktop");
    struct Case {
        const char* browser;
        const char* command;
        const char* detected;
    };
    // "%s" becomes "%1", a list separated by colons gives its first entry, outer blanks go, and a
    // command without a placeholder gets " %1" at its end.
    const Case cases[] = {
        {"firefox-esr", "firefox-esr %1", "firefox-esr"},
        {"/usr/bin/x --new %s:lynx", "/usr/bin/x --new %1", "/usr/bin/x"},
        {"  w3m  ", "w3m %1", "w3m"},
    };
    for (const Case& c : cases) {
        env.set("BROWSER", c.browser);
        EXPECT_EQ(registeredBrowserCommand(), c.command) << c.browser;
        EXPECT_EQ(detectBrowser(), c.detected) << c.browser;
    }
}

TEST_F(BrowserEnvironment, ReadsTheDefaultBrowsersDesktopEntry) {
    desktopEntry("system", "firefox-esr.desktop", "/usr/bin/firefox-esr %u");
    defaultBrowserIs("firefox-esr.desktop");
    EXPECT_EQ(registeredBrowserCommand(), "/usr/bin/firefox-esr %1");
    EXPECT_EQ(detectBrowser(), "/usr/bin/firefox-esr");
    // The user's own data directory comes before the system's.
    desktopEntry("home", "firefox-esr.desktop", "/home/me/bin/firefox %U");
    EXPECT_EQ(detectBrowser(), "/home/me/bin/firefox");
}

TEST_F(BrowserEnvironment, NothingFoundGivesEmpty) {
    EXPECT_EQ(detectBrowser(), "");  // no xdg-settings at all
    defaultBrowserIs("missing.desktop");
    EXPECT_EQ(detectBrowser(), "");
    desktopEntry("home", "evil.desktop", "/bin/evil %u");
    defaultBrowserIs("../home/applications/evil.desktop");
    EXPECT_EQ(detectBrowser(), "");
    // The script now succeeds but prints nothing, which has to count as no default browser.
    writeScript(temp.file("bin/xdg-settings"), "exit 0\n");  // answers nothing
    EXPECT_EQ(detectBrowser(), "");
}

TEST_F(BrowserEnvironment, DesktopFieldCodesBecomeTheArgumentPlaceholder) {
    struct Case {
        const char* exec;
        const char* command;
    };
    // Codes for a file or address become "%1"; "%i", "%c" and "%k" vanish but leave the blanks
    // around them, hence four in a row. "%%" is a plain percent sign and "\s" a blank. A second
    // address code is dropped, and an entry without one gets " %1" added.
    const Case cases[] = {
        {"browser %U", "browser %1"},
        {"browser %F", "browser %1"},
        {"browser %i %c %k %u", "browser    %1"},
        {"browser", "browser %1"},
        {"\"/opt/My\\sBrowser/b\" %f", "\"/opt/My Browser/b\" %1"},
        {"b 100%% %u", "b 100% %1"},
        {"b %u %U", "b %1"},
    };
    for (const Case& c : cases) {
        desktopEntry("home", "case.desktop", c.exec);
        EXPECT_EQ(desktopEntryCommand("case.desktop"), std::optional<std::string>(c.command)) << c.exec;
    }
    EXPECT_FALSE(desktopEntryCommand("absent.desktop"));
    EXPECT_FALSE(desktopEntryCommand("no-suffix"));
}

TEST_F(BrowserEnvironment, ArgumentsReachTheBrowserAsOneArgumentWithoutAShell) {
    std::string out = temp.file("args");
    // The script writes to a temporary name and then renames it, so waitForFile never sees a
    // half-written file. Each argument goes on its own line, which shows where one ends and the
    // next begins.
    writeScript(temp.file("bin/fake browser"),
                "printf '%s\\n' \"$@\" > '" + out + ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n");
    // Blanks, quotes, "&", ";" and "$(...)" would be split or run by a shell. If one were
    // involved, the text would arrive changed or the file "pwned" would appear.
    std::string argument = "http://h/a b?x=\"1\"&y='2';$(touch " + temp.file("pwned") + ")";

    ASSERT_TRUE(runBrowser("\"" + temp.file("bin/fake browser") + "\" --flag", argument));
    EXPECT_EQ(waitForFile(out), "--flag\n" + argument + "\n");
    ::unlink(out.c_str());

    // The first output has been removed by now; otherwise waitForFile would find it and return the
    // old text at once.
    env.set("BROWSER", "'" + temp.file("bin/fake browser") + "' --new %s");
    ASSERT_TRUE(openWithRegisteredBrowser(argument));
    EXPECT_EQ(waitForFile(out), "--new\n" + argument + "\n");
    EXPECT_FALSE(testing::fileExists(temp.file("pwned")));

    EXPECT_FALSE(runBrowser("", argument));
    EXPECT_FALSE(runBrowser("no-such-browser-for-arvenstow-tests", argument));
}

TEST_F(BrowserEnvironment, NoRegisteredBrowserMeansNothingStarts) {
    EXPECT_FALSE(openWithRegisteredBrowser("http://h/"));
}

TEST_F(BrowserEnvironment, DefaultHandlerIsXdgOpen) {
    std::string out = temp.file("opened");
    writeScript(temp.file("bin/xdg-open"),
                "printf '%s' \"$1\" > '" + out + ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n");
    // The path contains a blank and the script prints only its first argument, so a path split in
    // two would come back cut short.
    ASSERT_TRUE(openWithDefaultHandler("/tmp/a page.htm"));
    EXPECT_EQ(waitForFile(out), "/tmp/a page.htm");
    ::unlink(temp.file("bin/xdg-open").c_str());
    // With the script gone, PATH leads to no xdg-open at all, and the failed start has to be
    // reported.
    EXPECT_FALSE(openWithDefaultHandler("/tmp/a page.htm"));
}

}  // namespace
}  // namespace arv
