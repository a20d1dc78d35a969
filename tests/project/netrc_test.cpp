/*
 * Checks how logins are taken from a netrc file: the parsing of its text, the lookup of a host,
 * the conditions under which a file is accepted, and where it is looked for. Parsing and lookup
 * are tried on text in memory; loading works on a real file whose permission bits are changed
 * between calls, and reports a status along with the logins.
 */
#include "project/netrc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

TEST(Netrc, MachinesDefaultMacrosAndQuotedTokens) {
    // Line breaks are mere space between words, so an entry may span several lines. A macro is the
    // exception: it runs to the next blank line, and the machine named inside it must not become a
    // login.
    const NetrcLogins logins = parseNetrc(
        "machine a.example login alice password secret\n"
        "macdef init\ncd /pub\nmachine evil.example login mallory password x\n\n"
        "machine b.example\n  login bob\n  password \"two words\"\n"
        "default login anonymous password guest@\n"
        "machine later.example login late password l\n");
    struct Case {
        const char* host;
        bool found;
        std::string user;
        std::string password;
    };
    // Host names match in either case. The default entry stands before later.example in the text,
    // yet that host gets its own login: default is used only when no machine matches.
    const Case cases[] = {
        {"a.example", true, "alice", "secret"},         {"A.EXAMPLE", true, "alice", "secret"},
        {"b.example", true, "bob", "two words"},        {"later.example", true, "late", "l"},
        {"evil.example", true, "anonymous", "guest@"},  // inside a macro: no machine
        {"other.example", true, "anonymous", "guest@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Filled beforehand so that a lookup that finds nothing can be seen to leave them
        // untouched, as the two failing calls below do.
        std::string user = "kept";
        std::string password = "kept";
        EXPECT_EQ(netrcLogin(logins, c.host, user, password), c.found);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
    std::string user = "kept";
    std::string password = "kept";
    // A login word with no value after it gives no usable entry, and neither does a login that
    // follows no machine.
    EXPECT_FALSE(netrcLogin(parseNetrc("machine a login"), "a", user, password));
    EXPECT_FALSE(netrcLogin(parseNetrc("login x password y"), "a", user, password));
    EXPECT_EQ(user, "kept");
}

TEST(Netrc, AFileOthersMayReadIsRefusedWithoutShowingItsPasswords) {
    testing::TempDir temp;
    const std::string path = temp.file("netrc");
    testing::writeWholeFile(path, "machine a.example login alice password hunter2\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    NetrcLoad load = loadNetrc(path);
    EXPECT_EQ(load.Status, NetrcStatus::Refused);
    EXPECT_TRUE(load.Logins.Entries.empty());
    // The message names the file, its mode in octal and the command that helps, but must not quote
    // the contents, since it may end up on screen or in a log.
    EXPECT_NE(load.Words.find(path + " may be read by others (mode 0644)"), std::string::npos) << load.Words;
    EXPECT_NE(load.Words.find("chmod 600"), std::string::npos);
    EXPECT_EQ(load.Words.find("hunter2"), std::string::npos);
    // Mode 0620 has no read bit for the group, so this refusal can only come from the write bit.
    ASSERT_EQ(::chmod(path.c_str(), 0620), 0);  // the group may write it: refused too
    EXPECT_EQ(loadNetrc(path).Status, NetrcStatus::Refused);

    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // The same file with the same contents is now accepted, so the mode alone caused the refusals.
    load = loadNetrc(path);
    ASSERT_EQ(load.Status, NetrcStatus::Loaded);
    ASSERT_EQ(load.Logins.Entries.size(), 1u);
    EXPECT_EQ(load.Logins.Entries[0].Password, "hunter2");
    EXPECT_EQ(loadNetrc(temp.file("none")).Status, NetrcStatus::Missing);
    // A directory exists but can't be read as a file, which is told apart from a path where there
    // is nothing.
    EXPECT_EQ(loadNetrc(temp.path()).Status, NetrcStatus::Unreadable);
}

TEST(Netrc, ThePathIsNetrcOrTheHomeDirectorysFile) {
    testing::EnvGuard env;
    env.set("HOME", "/home/someone");
    // Removed first because the environment the tests run in may already set it, and it takes
    // precedence over the home directory.
    env.unset("NETRC");
    EXPECT_EQ(netrcPath(), "/home/someone/.netrc");
    env.set("NETRC", "/etc/other-netrc");
    EXPECT_EQ(netrcPath(), "/etc/other-netrc");
    env.set("NETRC", "");
    EXPECT_EQ(netrcPath(), "/home/someone/.netrc");
}

}  // namespace
}  // namespace arv
