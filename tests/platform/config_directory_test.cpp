/*
 * Runs the configuration directory lookup against chosen environment variables, then has the
 * directory made on disk and inspects it with stat. Tests that touch the environment hold their
 * own EnvGuard and set the variables before the first lookup. The override is process-wide state
 * outside that guard, so the test that sets it also clears it.
 */
#include "platform/config_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/text_table.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

struct ConfigCase {
    const char* own;   // ARVENSTOW_CONFIG_DIR, null when unset
    const char* xdg;   // XDG_CONFIG_HOME, null when unset
    const char* home;  // HOME
    const char* expected;
};

TEST(ConfigDirectory, FollowsTheEnvironmentInOrder) {
    // An empty variable counts as unset: row four has "" for the first and falls through to
    // XDG_CONFIG_HOME. The program's own variable is used as it is, less a trailing slash, while
    // the other two get a subfolder appended.
    const ConfigCase cases[] = {
        {"/c/own", "/c/xdg", "/home/u", "/c/own"},
        {"/c/own/", nullptr, "/home/u", "/c/own"},
        {nullptr, "/c/xdg", "/home/u", "/c/xdg/arvenstow"},
        {"", "/c/xdg/", "/home/u", "/c/xdg/arvenstow"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.config/arvenstow"},  // relative XDG ignored
        {nullptr, nullptr, "/home/u", "/home/u/.config/arvenstow"},
        {nullptr, "", "/home/u/", "/home/u/.config/arvenstow"},
    };
    for (const ConfigCase& c : cases) {
        testing::EnvGuard env;
        // Unsetting matters as much as setting, since a value inherited from the shell would win
        // over the row's later candidates.
        c.own ? env.set("ARVENSTOW_CONFIG_DIR", c.own) : env.unset("ARVENSTOW_CONFIG_DIR");
        c.xdg ? env.set("XDG_CONFIG_HOME", c.xdg) : env.unset("XDG_CONFIG_HOME");
        env.set("HOME", c.home);
        EXPECT_EQ(configDirectory(), c.expected) << (c.own ? c.own : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

TEST(ConfigDirectory, OverrideWinsUntilCleared) {
    testing::EnvGuard env;
    env.set("ARVENSTOW_CONFIG_DIR", "/c/own");
    setConfigDirectoryOverride("/c/cli/");
    EXPECT_EQ(configDirectory(), "/c/cli");
    EXPECT_EQ(configFilePath("prefs.dat"), "/c/cli/prefs.dat");
    // An empty override means none, so the variable set above counts again.
    setConfigDirectoryOverride("");
    EXPECT_EQ(configDirectory(), "/c/own");
}

TEST(ConfigDirectory, CreatedWithMode0700WhenAsked) {
    testing::TempDir temp;
    testing::EnvGuard env;
    // Three levels below the temporary directory, so missing parents have to be made too.
    std::string directory = temp.file("a/b/arvenstow");
    env.set("ARVENSTOW_CONFIG_DIR", directory);
    EXPECT_FALSE(testing::fileExists(directory));
    ASSERT_TRUE(ensureConfigDirectory());
    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(ensureConfigDirectory());  // existing directory is fine
}

TEST(ConfigDirectory, RefusesWhenAFileStandsInTheWay) {
    testing::TempDir temp;
    testing::EnvGuard env;
    testing::writeWholeFile(temp.file("file"), "x");
    // A regular file cannot have children, so creation must fail here.
    env.set("ARVENSTOW_CONFIG_DIR", temp.file("file/arvenstow"));
    EXPECT_FALSE(ensureConfigDirectory());
}

TEST(DefaultBaseDirectory, IsTheHomeJoinedWithTheDefaultFolder) {
    testing::EnvGuard env;
    env.set("HOME", "/home/someone");
    EXPECT_EQ(defaultBaseDirectory(), "/home/someone/" + text(TextDefaultFolder));
}

}  // namespace
}  // namespace arv
