/*
 * Protects passwords and reads them back with a key file kept in a temporary configuration
 * directory. protectPassword makes the key when there is none and returns a marked field, or
 * nothing on failure; unprotectPassword returns the password, or the field itself when it cannot
 * decrypt it. Tests remove or plant the key file between calls and expect the next call to notice,
 * so a key held in memory across calls would break them.
 */
#include "platform/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/config_directory.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the name is set; the directory does not exist yet, and the first protectPassword
        // has to make it along with the key.
        env.set("ARVENSTOW_CONFIG_DIR", temp.file("config"));
        keyPath = temp.file("config/" + std::string(SecretKeyFileName));
    }
    // Members are destroyed in reverse order, so the environment guard goes before the directory
    // its variable points into.
    testing::TempDir temp;
    testing::EnvGuard env;
    std::string keyPath;
};

TEST_F(Secrets, RoundTripHidesThePassword) {
    for (std::string password :
         {std::string("p"), std::string("s3cret word"), std::string(100, 'x'), std::string("\xe9t\xe9")}) {
        std::optional<std::string> field = protectPassword(password);
        ASSERT_TRUE(field) << password;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(field->rfind(ProtectedMarker, 0), 0u);
        // A password as short as "p" can turn up in the encoded text by chance, so the search
        // would prove nothing.
        if (password.size() > 4) {
            EXPECT_EQ(field->find(password), std::string::npos);
        }
        EXPECT_LE(static_cast<int>(field->size()), ProtectedFieldMax);
        EXPECT_EQ(unprotectPassword(*field), password);
    }
}

TEST_F(Secrets, SamePasswordGivesDifferentFields) {
    auto a = protectPassword("same");
    auto b = protectPassword("same");
    ASSERT_TRUE(a && b);
    // Equal fields would reveal that two stored passwords are the same.
    EXPECT_NE(*a, *b);
}

TEST_F(Secrets, EmptyPasswordStaysEmptyWithoutMakingAKey) {
    // The result holds an empty string, which is success; an empty optional would mean failure.
    EXPECT_EQ(protectPassword(""), std::optional<std::string>(""));
    EXPECT_EQ(unprotectPassword(""), "");
    EXPECT_FALSE(testing::fileExists(keyPath));
}

TEST_F(Secrets, LengthLimitIsExact) {
    int max = maxProtectablePasswordLength();
    EXPECT_GT(max, 100);
    auto longest = protectPassword(std::string(static_cast<std::size_t>(max), 'a'));
    ASSERT_TRUE(longest);
    EXPECT_LE(static_cast<int>(longest->size()), ProtectedFieldMax);
    EXPECT_EQ(unprotectPassword(*longest), std::string(static_cast<std::size_t>(max), 'a'));
    // One byte past the limit is refused by the check and by the protection itself, so callers may
    // rely on either.
    EXPECT_FALSE(canProtectPassword(std::string(static_cast<std::size_t>(max) + 1, 'a')));
    EXPECT_FALSE(protectPassword(std::string(static_cast<std::size_t>(max) + 1, 'a')));
    EXPECT_FALSE(protectPassword(std::string(254, 'a')));
}

TEST_F(Secrets, ForeignOrDamagedFieldsAreTakenAsThemselves) {
    auto good = protectPassword("hunter2");
    ASSERT_TRUE(good);
    std::string flipped = *good;
    // Picks 'B' when the last character is already 'A', so the altered field differs from the good
    // one in every case.
    flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
    const std::string fields[] = {
        "plain text password",
        std::string(ProtectedMarker),  // marker alone
        std::string(ProtectedMarker) + "not base64 !!",
        std::string(ProtectedMarker) + "QUJD",  // decodes, too short for a box
        flipped,                                // fails authentication
        good->substr(0, good->size() - 4),      // cut short
    };
    // No error is reported: a caller cannot tell a damaged field from a password stored as plain
    // text.
    for (const std::string& field : fields) EXPECT_EQ(unprotectPassword(field), field);
}

TEST_F(Secrets, KeyFileIsMadeOnFirstUseWithMode0600) {
    EXPECT_FALSE(testing::fileExists(keyPath));
    ASSERT_TRUE(protectPassword("x"));
    struct stat info {};
    ASSERT_EQ(::stat(keyPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    ASSERT_EQ(::stat(temp.file("config").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The same key serves later calls.
    std::string key = testing::readWholeFile(keyPath);
    ASSERT_TRUE(protectPassword("y"));
    // A key rewritten by the second call would make the first field unreadable.
    EXPECT_EQ(testing::readWholeFile(keyPath), key);
}

TEST_F(Secrets, ReadingNeverMakesAKey) {
    auto field = protectPassword("x");
    ASSERT_TRUE(field);
    ASSERT_EQ(::unlink(keyPath.c_str()), 0);
    EXPECT_EQ(unprotectPassword(*field), *field);
    EXPECT_FALSE(testing::fileExists(keyPath));
}

TEST_F(Secrets, ADifferentKeyDoesNotDecrypt) {
    auto field = protectPassword("x");
    ASSERT_TRUE(field);
    ASSERT_EQ(::unlink(keyPath.c_str()), 0);
    // Makes a new key in place of the deleted one, and the old field fails against it.
    ASSERT_TRUE(protectPassword("new key"));
    EXPECT_EQ(unprotectPassword(*field), *field);
}

TEST_F(Secrets, UnsafeKeyFilesAreRefusedNotReplaced) {
    // Nothing has been protected yet in this test, so the directory for the planted key must be
    // made first.
    ASSERT_TRUE(ensureConfigDirectory());
    struct Case {
        std::string bytes;
        mode_t mode;
    };
    // Each row breaks one rule only: the first has the right size of 32 but a wide mode, the
    // others the right mode but a size off by one.
    const Case cases[] = {
        {std::string(32, 'k'), 0644},  // readable by others
        {std::string(31, 'k'), 0600},  // wrong size
        {std::string(33, 'k'), 0600},
    };
    for (const Case& c : cases) {
        testing::writeWholeFile(keyPath, c.bytes);
        // Set explicitly because the mode of a new file depends on the umask, and an overwritten
        // one keeps the mode of the previous round.
        ASSERT_EQ(::chmod(keyPath.c_str(), c.mode), 0);
        EXPECT_FALSE(protectPassword("x")) << c.bytes.size() << " " << c.mode;
        EXPECT_EQ(testing::readWholeFile(keyPath), c.bytes);
    }
}

}  // namespace
}  // namespace arv
