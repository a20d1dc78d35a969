/*
 * Checks how the preferences record is written to and read from one binary file: a signature, then
 * numbers and counted texts in a fixed order. The tests fill a record from defaults(), change some
 * fields, write it, and then compare the raw bytes or read them into a second record. Fields carry
 * no tags, so a wrongly cut text would shift all that follows it; a field near the end of the file
 * shows whether reading stayed in step.
 */
#include "project/preferences_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bytes.h"
#include "platform/secrets.h"
#include "platform/text_table.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::Bytes;

// gtest builds a new fixture object for every test, so temp and env are not shared between tests.
class PreferencesFile : public ::testing::Test {
protected:
    // This must run before the test body, because the load and save calls that take no path find
    // their file through this variable. Tests that pass path() use a file beside that directory
    // instead.
    void SetUp() override { env.set("ARVENSTOW_CONFIG_DIR", temp.file("config")); }
    std::string path() const { return temp.file("prefs.dat"); }
    testing::TempDir temp;
    testing::EnvGuard env;
};

// The reader leaves a number alone when the file ends before it, so records to be read into start
// from these known values.
Preferences defaults() {
    Preferences preferences;
    setDefaultPreferences(preferences);
    return preferences;
}

TEST(Preferences, DefaultsOfANewInstallation) {
    Preferences p = defaults();
    EXPECT_EQ(p.MinDiskSpaceMB, 10);
    EXPECT_EQ(p.TimeOutSeconds, 60);
    EXPECT_EQ(p.MaxRetries, 3);
    EXPECT_EQ(p.ReservedWord1, 3);
    EXPECT_EQ(p.Connections, 7);
    EXPECT_EQ(p.ReservedFlag, 1);
    EXPECT_EQ(p.ShowAboutAtStart, 0);  // a new user goes straight to work
    EXPECT_EQ(p.UseProxy, 0);
    EXPECT_EQ(p.BrowserPath, "");
    EXPECT_EQ(p.ReservedText1, text(TextPreferencesReserved1));
    EXPECT_EQ(p.ReservedText3, text(TextPreferencesReserved3));
    EXPECT_FALSE(p.ReservedText2.empty());
}

// Building the bytes by hand catches a change of order or width that a round trip would miss,
// since writer and reader could change together.
TEST_F(PreferencesFile, NewInstallationWritesTheExactLayout) {
    Preferences p = defaults();
    p.BrowserPath = "/usr/bin/firefox-esr";
    p.LastProject = "/home/u/news.KRV";
    ASSERT_TRUE(writePreferencesFile(p, path()));
    Bytes expected;
    expected.raw(text(TextPreferencesSignature)).i16(10).counted("/usr/bin/firefox-esr");
    expected.counted(text(TextPreferencesReserved1)).counted(text(TextPreferencesReserved2));
    // After ReservedByte come the timeout, the retries, ReservedWord1 and the connections. The two
    // empty texts are the user name and the password: an empty password is stored as a bare count
    // of 0, with no marker.
    expected.u8(0).i16(60).i16(3).i16(3).i16(7).counted("").counted("").u8(1);
    // The 8 zero bytes are ReservedWord2 to ReservedWord5, four numbers of 2 bytes each.
    expected.counted(text(TextPreferencesReserved3)).zeros(8).counted("/home/u/news.KRV");
    expected.u8(0).counted("").i16(0).i16(0).u8(0);
    EXPECT_EQ(testing::readWholeFile(path()), expected.str());
}

// The texts have different limits, 253, 257 or 258 bytes, and each is filled exactly. The numbers
// differ from one another, so two swapped fields would show.
TEST_F(PreferencesFile, RoundTripAtTheTextLimits) {
    Preferences p = defaults();
    p.MinDiskSpaceMB = -3;
    p.BrowserPath = std::string(253, 'b');
    p.ReservedText1 = std::string(253, '1');
    p.ReservedText2 = "";
    p.ReservedByte = 0xEE;
    p.TimeOutSeconds = 125;
    p.MaxRetries = 20;
    p.ReservedWord1 = -1;
    p.Connections = 100;
    p.UserName = std::string(253, 'u');
    // The limit for a password comes from the protection code, not from a fixed text length.
    p.Password = std::string(static_cast<std::size_t>(maxProtectablePasswordLength()), 'p');
    p.ReservedFlag = 0;
    p.ReservedText3 = std::string(257, '3');
    p.ReservedWord2 = 2;
    p.ReservedWord3 = 3;
    p.ReservedWord4 = 4;
    p.ReservedWord5 = 5;
    p.LastProject = std::string(258, 'l');
    p.UseProxy = 1;
    p.ProxyAddress = std::string(253, 'x');
    p.ProxyPort = 8080;
    p.ReservedWord6 = 6;
    p.ShowAboutAtStart = 0;
    ASSERT_TRUE(writePreferencesFile(p, path()));
    Preferences read = defaults();
    ASSERT_TRUE(readPreferencesFile(read, path()));
    EXPECT_EQ(read, p);
}

TEST_F(PreferencesFile, OverlongTextsAreCutSoTheFileReadsBackInStep) {
    Preferences p = defaults();
    p.BrowserPath = std::string(400, 'b');
    p.LastProject = std::string(400, 'l');
    // The port is stored after both long texts, so it reads back as 3128 only if each stored count
    // matches the bytes really written.
    p.ProxyPort = 3128;
    ASSERT_TRUE(writePreferencesFile(p, path()));
    Preferences read = defaults();
    ASSERT_TRUE(readPreferencesFile(read, path()));
    EXPECT_EQ(read.BrowserPath, std::string(253, 'b'));
    EXPECT_EQ(read.LastProject, std::string(258, 'l'));
    EXPECT_EQ(read.ProxyPort, 3128);
}

TEST_F(PreferencesFile, PasswordIsStoredProtected) {
    Preferences p = defaults();
    p.UserName = "proxyuser";
    p.Password = "top secret value";
    ASSERT_TRUE(writePreferencesFile(p, path()));
    std::string bytes = testing::readWholeFile(path());
    EXPECT_EQ(bytes.find("top secret"), std::string::npos);
    EXPECT_NE(bytes.find(ProtectedMarker), std::string::npos);
    Preferences read = defaults();
    ASSERT_TRUE(readPreferencesFile(read, path()));
    EXPECT_EQ(read.Password, "top secret value");
}

TEST_F(PreferencesFile, PasswordTooLongToProtectFailsAndKeepsTheOldFile) {
    ASSERT_TRUE(writePreferencesFile(defaults(), path()));
    const std::string before = testing::readWholeFile(path());
    Preferences p = defaults();
    // 200 characters are over the limit for protection. The write must then answer false as a
    // whole, not store the password cut or in plain form.
    p.Password = std::string(200, 'p');
    EXPECT_FALSE(writePreferencesFile(p, path()));
    EXPECT_EQ(testing::readWholeFile(path()), before);
}

TEST_F(PreferencesFile, ForeignOrEmptyFilesLeaveTheRecordUntouched) {
    const std::string signature = text(TextPreferencesSignature);
    std::string otherSignature = signature;
    // One flipped bit in the first byte is enough to make the signature foreign.
    otherSignature[0] = static_cast<char>(otherSignature[0] ^ 0x20);
    // 19 bytes are one short of the 20-byte signature. The 80 zero bytes make the foreign files
    // long enough that only their signature can be the reason for refusal.
    const std::string files[] = {"", signature.substr(0, 19), otherSignature + std::string(80, '\0'),
                                 std::string("\x1AQuillantorveth") + std::string(80, '\0')};
    for (const std::string& bytes : files) {
        testing::writeWholeFile(path(), bytes);
        Preferences p = defaults();
        p.BrowserPath = "/kept";
        EXPECT_FALSE(readPreferencesFile(p, path())) << bytes.size();
        EXPECT_EQ(p.BrowserPath, "/kept");
        EXPECT_EQ(p.Connections, 7);
    }
    Preferences p = defaults();
    EXPECT_FALSE(readPreferencesFile(p, temp.file("absent")));
    EXPECT_EQ(p, defaults());
}

TEST_F(PreferencesFile, TruncatedFilesKeepTheDefaultsOfMissingNumbers) {
    Preferences full = defaults();
    full.MinDiskSpaceMB = 99;
    full.BrowserPath = "/b";
    full.Connections = 50;
    full.ShowAboutAtStart = 1;
    ASSERT_TRUE(writePreferencesFile(full, path()));
    const std::string good = testing::readWholeFile(path());
    // A whole signature is enough for the answer true, so the cuts start at 20. They stop one byte
    // short of the full length, which leaves out only ShowAboutAtStart.
    for (std::size_t n = 20; n < good.size(); ++n) {
        testing::writeWholeFile(path(), good.substr(0, n));
        Preferences p = defaults();
        EXPECT_TRUE(readPreferencesFile(p, path())) << n;
        EXPECT_EQ(p.ShowAboutAtStart, 0) << n;  // the last byte is always missing
    }
    // Signature and the first number only: every text is empty, the other numbers stay.
    testing::writeWholeFile(path(), good.substr(0, 22));
    Preferences p = defaults();
    p.BrowserPath = "/before";
    ASSERT_TRUE(readPreferencesFile(p, path()));
    EXPECT_EQ(p.MinDiskSpaceMB, 99);
    EXPECT_EQ(p.BrowserPath, "");
    EXPECT_EQ(p.ReservedText1, "");
    EXPECT_EQ(p.Connections, 7);
    EXPECT_EQ(p.TimeOutSeconds, 60);
}

TEST_F(PreferencesFile, DamagedBytesAfterTheSignatureReadInBounds) {
    Preferences full = defaults();
    full.BrowserPath = "/usr/bin/browser";
    full.LastProject = "/home/u/p.KRV";
    ASSERT_TRUE(writePreferencesFile(full, path()));
    const std::string good = testing::readWholeFile(path());
    std::uint32_t state = 777;
    // The fixed seed and the wrapping 32-bit arithmetic give the same damage on every run, so a
    // failing round can be repeated. The shift drops the low bits, which vary least in such a
    // generator.
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int round = 0; round < 200; ++round) {
        std::string damaged = good;
        for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips) {
            // The offset starts at 20 to keep the signature whole; otherwise the read would
            // rightly answer false.
            damaged[20 + next() % (damaged.size() - 20)] = static_cast<char>(next());
        }
        testing::writeWholeFile(path(), damaged);
        Preferences p = defaults();
        EXPECT_TRUE(readPreferencesFile(p, path())) << round;
        EXPECT_LE(p.BrowserPath.size(), 253u);
        EXPECT_LE(p.LastProject.size(), 258u);
    }
}

TEST_F(PreferencesFile, LivesInTheConfigurationDirectory) {
    EXPECT_EQ(preferencesFilePath(), temp.file("config/" + text(TextPreferencesFileName)));
    Preferences p;
    // A missing file answers false but still leaves the record filled with the defaults, so a
    // caller can go on with it.
    EXPECT_FALSE(loadPreferences(p));
    EXPECT_EQ(p, defaults());
    p.Connections = 12;
    ASSERT_TRUE(savePreferences(p));
    struct stat info {};
    ASSERT_EQ(::stat(temp.file("config").c_str(), &info), 0);
    // After the save the directory exists and only its owner can enter it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    Preferences again;
    ASSERT_TRUE(loadPreferences(again));
    EXPECT_EQ(again.Connections, 12);
}

}  // namespace
}  // namespace arv
