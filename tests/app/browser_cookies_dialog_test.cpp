// Import Browser Cookies in the desktop program: the chosen browser profile's session goes into
// the project's jar, the outcome is said without a value, a profile that is not there keeps the
// dialog open with the profiles found, and a project never saved is asked to be saved first.
#include "app/browser_cookies_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <ctime>

#include "app_test_support.h"
#include "testing/browser_cookie_stores.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::ScriptedPrompts;

TEST(BrowserCookiesDialog, TheChosenProfilesSessionGoesIntoTheProjectsJar) {
    arv::testing::ensureApplication();
    ScriptedPrompts prompts;
    arv::testing::TempDir dir;
    arv::testing::EnvGuard env;
    const std::string home = dir.file("home");
    env.set("HOME", home);
    env.set("XDG_CONFIG_HOME", home + "/.config");
    for (const char* folder : {"", "/.mozilla", "/.mozilla/firefox", "/.mozilla/firefox/p1.work"})
        ASSERT_EQ(::mkdir((home + folder).c_str(), 0700), 0) << folder;
    arv::testing::writeWholeFile(home + "/.mozilla/firefox/profiles.ini",
                                 "[Profile0]\nName=work\nIsRelative=1\nPath=p1.work\nDefault=1\n");
    arv::testing::FirefoxRow session;
    session.name = "session";
    session.value = "opensesame";
    session.host = "127.0.0.1";
    session.expiry = (std::time(nullptr) + 3600) * 1000;
    ASSERT_TRUE(
        arv::testing::writeFirefoxStore(home + "/.mozilla/firefox/p1.work/cookies.sqlite", {session}));

    const std::string jar = dir.file("copy/site.cookies");
    BrowserCookiesDialog dialog(jar);
    auto* profile = dialog.findChild<QLineEdit*>("EdProfile");
    auto* import = dialog.findChild<QPushButton*>("BImport");
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(import, nullptr);
    profile->setText("home");
    import->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.findChild<QLabel*>("LResult")->text().contains("work"))
        << dialog.findChild<QLabel*>("LResult")->text().toStdString();
    EXPECT_TRUE(prompts.shown.empty());

    profile->clear();
    import->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].text.startsWith("1 cookie")) << prompts.shown[0].text.toStdString();
    EXPECT_FALSE(prompts.shown[0].text.contains("opensesame"));
    EXPECT_NE(arv::testing::readWholeFile(jar).find("\tsession\topensesame"), std::string::npos);

    // A project never saved has nowhere to keep its cookies yet.
    EXPECT_FALSE(importBrowserCookies(nullptr, "", dir.file("copy")));
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_TRUE(prompts.shown[1].text.contains("Save the project first"));
}

}  // namespace
}  // namespace arv
