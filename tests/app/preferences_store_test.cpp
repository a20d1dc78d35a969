// One preferences store for both front ends: every preference set in the desktop's dialog comes
// back after a restart of the program and reads the same through the CLI, and what the CLI set
// that the dialog does not show survives the desktop's run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <map>
#include <memory>

#include "app/main_window.h"
#include "app/prompts.h"
#include "app_test_support.h"
#include "platform/config_directory.h"
#include "project/extra_preferences.h"
#include "project/preferences_file.h"

namespace arv {
namespace {

using arv::testing::ScriptedPrompts;
using arv::testing::whenModal;

// `arvenstow-cli prefs` on the test's configuration directory, as key -> value.
std::map<std::string, std::string> cliPreferences(const QStringList& extra = {}) {
    // The command-line program runs as a process of its own, so its answer comes from the stored
    // preferences and not from this process's memory. It gets the same configuration directory as
    // the test, and extra goes after prefs, so it holds options of that command such as --set.
    QProcess cli;
    cli.start(QStringLiteral(ARV_CLI_PATH), QStringList{QStringLiteral("--config-dir"),
                                                        qtText(configDirectory()), QStringLiteral("prefs")} +
                                                extra);
    // The wait has to come first: the exit code and the complete output are only there once the
    // process has ended. Ten seconds bound a program that hangs.
    EXPECT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    std::map<std::string, std::string> values;
    for (const QString& line : QString::fromUtf8(cli.readAllStandardOutput()).split('\n')) {
        // The first " = " splits the line, so a value may contain that sequence itself. A line
        // without it gives -1 and one with an empty key gives 0; both are skipped. Adding 3 steps
        // over the separator.
        const int equals = line.indexOf(QStringLiteral(" = "));
        if (equals > 0) values[bytesOf(line.left(equals))] = bytesOf(line.mid(equals + 3));
    }
    return values;
}

template <class T>
T* control(QDialog* dialog, const char* name) {
    // findChild matches the class as well as the object name, so a control that changed its class
    // gives null just as a renamed one does. The name is printed to tell which of the many lookups
    // failed.
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(PreferencesStore, EveryPreferenceSurvivesARestartAndTheCliReadsIt) {
    arv::testing::ensureApplication();
    ScriptedPrompts prompts;
    // Saving the defaults first makes the result independent of what an earlier test left in the
    // store. The same object is kept to restore them at the end.
    Preferences start;
    setDefaultPreferences(start);
    ASSERT_TRUE(savePreferences(start));
    // Preferences the dialog does not show, set through the CLI before the desktop runs.
    (void)cliPreferences({"--set", "max-time=30", "--set", "http-version=1.0", "--set", "max-addresses=500"});

    // The window is created after the CLI has written, so these three values can reach it only
    // through the store. They are met again below as MaxFetchSeconds 30, Http10 1 and MaxAddresses
    // 500.
    auto window = std::make_unique<TFMain>();
    // The callback is registered before the dialog is opened, because the trigger below returns
    // only after the modal dialog has closed. Its last step clicks Button4, which accepts the
    // values and lets the test go on.
    whenModal([](QDialog* dialog) {
        control<QLineEdit>(dialog, "EdWebBrowser")->setText("/bin/true");
        control<QSpinBox>(dialog, "EdMinDisk")->setValue(25);
        control<QCheckBox>(dialog, "CBAbout")->setChecked(true);
        control<QSpinBox>(dialog, "EdCnx")->setValue(5);
        control<QSpinBox>(dialog, "EdTimeOut")->setValue(90);
        control<QSpinBox>(dialog, "EdMaxRe")->setValue(6);
        control<QSpinBox>(dialog, "EdPerHost")->setValue(2);
        // One value in three forms: 1.5 seconds in the dialog, 1500 in WaitMs, and "1.5" again in
        // the CLI's output.
        control<QDoubleSpinBox>(dialog, "EdWait")->setValue(1.5);
        control<QCheckBox>(dialog, "CBRandomWait")->setChecked(true);
        control<QLineEdit>(dialog, "EdUserAgent")->setText("TrainReader/1.0");
        control<QCheckBox>(dialog, "CBProxy")->setChecked(true);
        control<QLineEdit>(dialog, "EdProxyAdd")->setText("proxy.example");
        control<QSpinBox>(dialog, "EdProxyPort")->setValue(3128);
        control<QLineEdit>(dialog, "EdUser")->setText("reader");
        control<QLineEdit>(dialog, "EdPass")->setText("secret");
        control<QLineEdit>(dialog, "EdCaFile")->setText("/etc/site-ca.pem");
        control<QCheckBox>(dialog, "CBCheckCertificate")->setChecked(false);
        // The suffix is a power of two: 500M becomes 500 << 20 = 524288000 bytes, and 200K further
        // down becomes 200 << 10 = 204800. The CLI prints the plain numbers.
        control<QLineEdit>(dialog, "EdMaxBytes")->setText("500M");
        control<QSpinBox>(dialog, "EdMaxDuration")->setValue(3600);
        control<QLineEdit>(dialog, "EdLimitRate")->setText("200K");
        control<QPushButton>(dialog, "Button4")->click();
    });
    window->findChild<QAction*>("Preferences1")->trigger();
    // A copy, not a reference: the window that owns the preferences is destroyed two lines further
    // on, and the copy is what the restarted program is compared with.
    const Preferences set = window->preferences();
    EXPECT_EQ(set.Extra.CaCertificateFile, "/etc/site-ca.pem");
    window.reset();  // the program ends

    // The first window was reset beforehand because make_unique would otherwise build the second
    // one while the first still lived, which is no restart.
    window = std::make_unique<TFMain>();  // and starts again
    const Preferences& back = window->preferences();
    EXPECT_EQ(back.BrowserPath, "/bin/true");
    EXPECT_EQ(back.MinDiskSpaceMB, 25);
    EXPECT_EQ(back.ShowAboutAtStart, 1);
    EXPECT_EQ(back.Connections, 5);
    EXPECT_EQ(back.TimeOutSeconds, 90);
    EXPECT_EQ(back.MaxRetries, 6);
    EXPECT_EQ(back.UseProxy, 1);
    EXPECT_EQ(back.ProxyAddress, "proxy.example");
    EXPECT_EQ(back.ProxyPort, 3128);
    EXPECT_EQ(back.UserName, "reader");
    EXPECT_EQ(back.Password, "secret");
    EXPECT_EQ(back.Extra.CaCertificateFile, "/etc/site-ca.pem");
    EXPECT_EQ(back.Extra.CheckCertificate, 0);
    EXPECT_EQ(back.Extra.PerHostConnections, 2);
    EXPECT_EQ(back.Extra.WaitMs, 1500);
    EXPECT_EQ(back.Extra.RandomWait, 1);
    EXPECT_EQ(back.Extra.UserAgent, "TrainReader/1.0");
    EXPECT_EQ(back.Extra.MaxFetchSeconds, 30);
    EXPECT_EQ(back.Extra.Http10, 1);
    EXPECT_EQ(back.Extra.MaxAddresses, 500);
    EXPECT_EQ(back.Extra.MaxBytes, 500 << 20);
    EXPECT_EQ(back.Extra.MaxDuration, 3600);
    EXPECT_EQ(back.Extra.LimitRate, 200 << 10);
    // Compares the whole object with the copy taken before the restart, so a difference that the
    // single checks above do not name is still noticed.
    EXPECT_EQ(back, set);
    window.reset();

    // Both windows are gone by now, so the CLI sees what the desktop left in the store.
    const std::map<std::string, std::string> cli = cliPreferences();
    const std::map<std::string, std::string> expected = {
        {"browser", "/bin/true"},
        {"min-disk", "25"},
        {"timeout", "90"},
        {"retries", "6"},
        {"connections", "5"},
        {"user", "reader"},
        {"proxy", "proxy.example:3128"},
        {"use-proxy", "1"},
        {"about", "1"},
        {"ca-certificate", "/etc/site-ca.pem"},
        {"check-certificate", "0"},
        {"max-time", "30"},
        {"http-version", "1.0"},
        {"per-host", "2"},
        {"wait", "1.5"},
        {"random-wait", "1"},
        {"user-agent", "TrainReader/1.0"},
        {"max-addresses", "500"},
        {"max-bytes", "524288000"},
        {"max-duration", "3600"},
        {"limit-rate", "204800"},
    };
    // The loop runs over the expected keys, so the CLI may print more than these. The assertion on
    // the iterator stops the test before a missing key's end iterator is read.
    for (const auto& [key, value] : expected) {
        auto it = cli.find(key);
        ASSERT_NE(it, cli.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    // Only checks that a password is reported as set; its value is not compared. at() throws when
    // the key is absent, which GoogleTest reports as a failure.
    EXPECT_NE(cli.at("password"), "(not set)");

    // Back to the defaults for the tests that follow.
    ASSERT_TRUE(savePreferences(start));
}

}  // namespace
}  // namespace arv
