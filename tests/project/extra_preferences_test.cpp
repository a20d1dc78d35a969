/*
 * Checks the additional preferences, which are kept as "key = value" lines in a file of their own.
 * Setting a value by key checks it against the kind that key expects, and reading the file skips
 * what fails that check but holds on to keys it doesn't know. Saving the ordinary preferences
 * writes this file too, though only while some value differs from its default.
 */
#include "project/extra_preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "project/preferences_file.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

bool exists(const std::string& path) {
    // Any failure of stat counts as not existing, including a directory on the way that is
    // missing.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

TEST(ExtraPreferences, ValuesAreCheckedAgainstTheirKind) {
    struct Case {
        const char* key;
        const char* value;
        bool accepted;
        const char* shown;  // extraPreferenceValue afterwards
    };
    // Refused rows show the default, as "per-host" does with 4. Accepted values come back in a
    // normal form: ".5" is shown as "0.5". A wait takes at most three decimals because it is kept
    // in whole milliseconds: 0.125 is 125, while 1.2345 would need a fraction. A line break in a
    // text is refused, as it would split the line in the file.
    const Case cases[] = {
        {"check-certificate", "0", true, "0"},
        {"check-certificate", "2", false, "1"},
        {"max-time", "90", true, "90"},
        {"max-time", "-1", false, "0"},
        {"max-time", "9x", false, "0"},
        {"wait", "2.5", true, "2.5"},
        {"wait", "0.125", true, "0.125"},
        {"wait", ".5", true, "0.5"},
        {"wait", "1.2345", false, "0"},
        {"wait", "1.", false, "0"},
        {"wait", "-1", false, "0"},
        {"http-version", "1.0", true, "1.0"},
        {"http-version", "2", false, "1.1"},
        {"per-host", "0", false, "4"},
        {"user-agent", "Reader/1", true, "Reader/1"},
        {"user-agent", "a\nb", false, ""},
        {"max-addresses", "2000000", true, "2000000"},
        {"ip-version", "6", true, "6"},
        {"ip-version", "4", true, "4"},
        {"ip-version", "any", true, "any"},
        {"ip-version", "5", false, "any"},
        {"ip-version", "46", false, "any"},
    };
    for (const Case& c : cases) {
        // Each row starts from fresh defaults, so a refused value can't be hidden by what an
        // earlier row has set.
        ExtraPreferences extra;
        EXPECT_EQ(setExtraPreference(extra, c.key, c.value), c.accepted) << c.key << "=" << c.value;
        EXPECT_EQ(*extraPreferenceValue(extra, c.key), c.shown) << c.key << "=" << c.value;
    }
    ExtraPreferences extra;
    // Setting an unknown key by name fails, unlike reading one from a file, which keeps it.
    EXPECT_FALSE(setExtraPreference(extra, "no-such-key", "1"));
    EXPECT_FALSE(extraPreferenceValue(extra, "no-such-key").has_value());
}

TEST(ExtraPreferences, FileRoundTripKeepsUnknownKeysAndSkipsBadLines) {
    testing::TempDir temp;
    std::string path = temp.file("preferences.conf");
    testing::writeWholeFile(path,
                            "# comment\n  wait = 1.5  \r\nper-host=9\nmax-time = lots\nfuture-key = x y\n"
                            "no equals sign\n");
    ExtraPreferences extra;
    // Blanks around key and value and the carriage return are trimmed, so the first setting reads
    // as 1.5 seconds, kept as 1500. The line without an equals sign is passed over and the read
    // still succeeds.
    ASSERT_TRUE(readExtraPreferencesFile(extra, path));
    EXPECT_EQ(extra.WaitMs, 1500);
    EXPECT_EQ(extra.PerHostConnections, 9);
    EXPECT_EQ(extra.MaxFetchSeconds, 0);  // a bad value keeps the default
    ASSERT_EQ(extra.Unknown.size(), 1u);
    EXPECT_EQ(extra.Unknown[0].second, "x y");

    ASSERT_TRUE(writeExtraPreferencesFile(extra, path));
    ExtraPreferences again;
    ASSERT_TRUE(readExtraPreferencesFile(again, path));
    // The comparison takes in the unknown key as well, so a setting this program doesn't
    // understand isn't lost when the file is rewritten.
    EXPECT_EQ(again, extra);
}

TEST(ExtraPreferences, DefaultsLeaveNoFileSoTheConfigurationDirectoryKeepsItsLayout) {
    testing::TempDir temp;
    testing::EnvGuard env;
    // Must come before the first save, since both file paths are looked up in this directory.
    env.set("ARVENSTOW_CONFIG_DIR", temp.file("config"));
    Preferences preferences;
    setDefaultPreferences(preferences);
    ASSERT_TRUE(savePreferences(preferences));
    EXPECT_TRUE(exists(preferencesFilePath()));
    EXPECT_FALSE(exists(extraPreferencesFilePath()));

    // The certificate check is on by default, so turning it off is the one difference that makes
    // the second file necessary.
    preferences.Extra.CheckCertificate = 0;
    ASSERT_TRUE(savePreferences(preferences));
    EXPECT_TRUE(exists(extraPreferencesFilePath()));
    Preferences loaded;
    ASSERT_TRUE(loadPreferences(loaded));
    EXPECT_EQ(loaded, preferences);

    preferences.Extra.CheckCertificate = 1;
    ASSERT_TRUE(savePreferences(preferences));
    // The file has to be removed, not just left unwritten: its old line would turn the check off
    // again at the next load.
    EXPECT_FALSE(exists(extraPreferencesFilePath()));
}

TEST(ExtraPreferences, MissingFileIsReportedAndChangesNothing) {
    testing::TempDir temp;
    ExtraPreferences extra;
    extra.WaitMs = 700;
    // A missing file gives false and leaves the values alone, so what the caller had set before is
    // still in force.
    EXPECT_FALSE(readExtraPreferencesFile(extra, temp.file("absent.conf")));
    EXPECT_EQ(extra.WaitMs, 700);
}

}  // namespace
}  // namespace arv
