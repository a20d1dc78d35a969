// The desktop faces of the budgets, filters, form login, cookie keeping and crawl budgets: each
// control shows the stored value, OK stores the changed one, and a value the crawl could not use
// is refused on OK with the reason the command line gives, on the page that holds it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <functional>
#include <string>

#include "app/entry_editor.h"
#include "app/local_options_dialog.h"
#include "app/preferences_dialog.h"
#include "app_test_support.h"
#include "crawl/reports/crawl_texts.h"
#include "platform/secrets.h"
#include "platform/text_table.h"
#include "project/preferences.h"
#include "project/project.h"

namespace arv {
namespace {

using arv::testing::ScriptedPrompts;
using arv::testing::whenModal;
using Fields = std::vector<std::pair<std::string, std::string>>;

template <class T>
T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString currentPage(QWidget* dialog) {
    auto* pages = dialog->findChild<QTabWidget*>();
    return pages ? pages->currentWidget()->objectName() : QString();
}

class CapabilityFacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        arv::testing::ensureApplication();
        entry.Url = "http://a.example/";
    }

    bool runEditor(const std::function<void(TFEntry*)>& action) {
        whenModal([action](QDialog* dialog) { action(static_cast<TFEntry*>(dialog)); });
        return editEntry(nullptr, entry, "Edit", 1202);
    }

    // Sets one control with a value the crawl cannot use, presses OK and answers the message, the
    // page in front and whether the dialog stayed open; then cancels.
    struct Refusal {
        QString message;
        QString page;
        bool stayedOpen = false;
    };
    Refusal refuse(const std::function<void(TFEntry*)>& spoil) {
        Refusal seen;
        prompts.shown.clear();
        const ProjectEntry before = entry;
        EXPECT_FALSE(runEditor([&](TFEntry* editor) {
            spoil(editor);
            child<QPushButton>(editor, "BOK")->click();
            seen.stayedOpen = editor->isVisible();
            seen.page = currentPage(editor);
            child<QPushButton>(editor, "BCancel")->click();
        }));
        EXPECT_EQ(entry, before);
        if (!prompts.shown.empty()) seen.message = prompts.shown.front().text;
        EXPECT_EQ(prompts.shown.size(), 1u);
        return seen;
    }

    ProjectEntry entry;
    ScriptedPrompts prompts;
};

TEST_F(CapabilityFacesTest, TheLimitsPageShowsAndStoresTheEntrysBudgetsAndFilters) {
    entry.MaxFileSize = 20 << 20;
    entry.IncludeRegex = {"https://a\\.example/docs/.*", ".*\\.html"};
    entry.ExcludeRegex = {".*print=1.*"};
    entry.AcceptTypes = {"text/html", "image/*"};
    entry.RejectTypes = {"video/*"};
    entry.NoTrapDetection = 1;
    ASSERT_TRUE(runEditor([](TFEntry* editor) {
        EXPECT_EQ(child<QLineEdit>(editor, "EdMaxFileSize")->text(), "20M");
        EXPECT_EQ(child<QPlainTextEdit>(editor, "EdIncludeRegex")->toPlainText(),
                  "https://a\\.example/docs/.*\n.*\\.html");
        EXPECT_EQ(child<QPlainTextEdit>(editor, "EdExcludeRegex")->toPlainText(), ".*print=1.*");
        EXPECT_EQ(child<QLineEdit>(editor, "EdAcceptTypes")->text(), "text/html image/*");
        EXPECT_EQ(child<QLineEdit>(editor, "EdRejectTypes")->text(), "video/*");
        EXPECT_FALSE(child<QCheckBox>(editor, "ChTraps")->isChecked());

        child<QLineEdit>(editor, "EdMaxFileSize")->setText(" 512k ");
        child<QPlainTextEdit>(editor, "EdIncludeRegex")->setPlainText("");
        child<QPlainTextEdit>(editor, "EdExcludeRegex")->setPlainText("  .*/calendar/.*  \n\n.*\\.zip");
        child<QLineEdit>(editor, "EdAcceptTypes")->setText("text/html, text/css  image/*");
        child<QLineEdit>(editor, "EdRejectTypes")->clear();
        child<QCheckBox>(editor, "ChTraps")->setChecked(true);
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(entry.MaxFileSize, 512 << 10);
    EXPECT_TRUE(entry.IncludeRegex.empty());
    EXPECT_EQ(entry.ExcludeRegex, (std::vector<std::string>{".*/calendar/.*", ".*\\.zip"}));
    EXPECT_EQ(entry.AcceptTypes, (std::vector<std::string>{"text/html", "text/css", "image/*"}));
    EXPECT_TRUE(entry.RejectTypes.empty());
    EXPECT_EQ(entry.NoTrapDetection, 0);

    // An emptied size field is no limit.
    ASSERT_TRUE(runEditor([](TFEntry* editor) {
        EXPECT_EQ(child<QLineEdit>(editor, "EdMaxFileSize")->text(), "512K");
        child<QLineEdit>(editor, "EdMaxFileSize")->clear();
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.MaxFileSize, 0);
}

TEST_F(CapabilityFacesTest, TheLimitsPageRefusesWhatTheCrawlCannotRead) {
    struct Case {
        const char* control;
        const char* value;
        std::string message;
    };
    const Case cases[] = {
        {"EdMaxFileSize", "10KB", formatText(TextNoByteSize, "10KB")},
        {"EdMaxFileSize", "1048577G", formatText(TextNoByteSize, "1048577G")},
        {"EdIncludeRegex", ".*\\.html\n(docs", formatText(TextNoRegex, "(docs", "missing ): (docs")},
        {"EdExcludeRegex", "a[", formatText(TextNoRegex, "a[", "missing ]: [")},
        {"EdAcceptTypes", "text/html html", formatText(TextNoTypePattern, "html")},
        {"EdRejectTypes", "video/*;q=1", formatText(TextNoTypePattern, "video/*;q=1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + c.value);
        const Refusal seen = refuse([&c](TFEntry* editor) {
            if (auto* lines = editor->findChild<QPlainTextEdit*>(c.control))
                lines->setPlainText(c.value);
            else
                child<QLineEdit>(editor, c.control)->setText(c.value);
        });
        EXPECT_TRUE(seen.stayedOpen);
        EXPECT_EQ(seen.page, "EntryLimits");
        EXPECT_EQ(seen.message.toStdString(), c.message);
    }
}

TEST_F(CapabilityFacesTest, TheLoginPageShowsThePasswordAsDotsAndStoresTheFields) {
    entry.LoginUrl = "https://a.example/login";
    entry.LoginFields = {{"user", "alice"}, {"pass", "s3cret"}, {"remember", "1"}, {"lang", "en gb"}};
    ASSERT_TRUE(runEditor([](TFEntry* editor) {
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginUrl")->text(), "https://a.example/login");
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginUserName")->text(), "user");
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginUser")->text(), "alice");
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginPassName")->text(), "pass");
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginPass")->text(), "s3cret");
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginPass")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginOther")->text(), "remember=1&lang=en+gb");
        child<QLineEdit>(editor, "EdLoginPass")->setText("n&w=pass");
        child<QLineEdit>(editor, "EdLoginOther")->setText("remember=0");
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(entry.LoginUrl, "https://a.example/login");
    EXPECT_EQ(entry.LoginFields, (Fields{{"user", "alice"}, {"pass", "n&w=pass"}, {"remember", "0"}}));

    // The password row finds the field by its name wherever the form data put it; clearing every
    // field and the page removes the login.
    entry.LoginFields = {{"Passwort", "geheim"}, {"email", "a@example.org"}};
    ASSERT_TRUE(runEditor([](TFEntry* editor) {
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginPassName")->text(), "Passwort");
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginPass")->text(), "geheim");
        EXPECT_EQ(child<QLineEdit>(editor, "EdLoginUserName")->text(), "email");
        EXPECT_TRUE(child<QLineEdit>(editor, "EdLoginOther")->text().isEmpty());
        for (const char* name :
             {"EdLoginUrl", "EdLoginUserName", "EdLoginUser", "EdLoginPassName", "EdLoginPass"})
            child<QLineEdit>(editor, name)->clear();
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_TRUE(entry.LoginUrl.empty());
    EXPECT_TRUE(entry.LoginFields.empty());
}

TEST_F(CapabilityFacesTest, TheLoginPageRefusesWhatTheCommandLineRefuses) {
    entry.LoginUrl = "https://a.example/login";
    entry.LoginFields = {{"user", "alice"}, {"pass", "s3cret"}};
    const std::string tooLong(static_cast<std::size_t>(maxProtectablePasswordLength()) + 1, 'x');
    struct Case {
        const char* control;
        std::string value;
        std::string message;
    };
    const Case cases[] = {
        {"EdLoginUserName", "", text(TextLoginFieldsForm)},
        {"EdLoginOther", "remember=1&=x", text(TextLoginFieldsForm)},
        {"EdLoginPass", tooLong, formatText(TextLoginValueTooLong, maxProtectablePasswordLength())},
        {"EdLoginUrl", "ftp://a.example/login", text(TextLoginPageAddress)},
        {"EdLoginUrl", "", text(TextLoginNeedsPage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + c.value.substr(0, 30));
        const Refusal seen = refuse([&c](TFEntry* editor) {
            child<QLineEdit>(editor, c.control)->setText(QString::fromStdString(c.value));
        });
        EXPECT_TRUE(seen.stayedOpen);
        EXPECT_EQ(seen.page, "EntryLogin");
        EXPECT_EQ(seen.message.toStdString(), "Form login: " + c.message);
    }
    // A page without any field to give its form.
    const Refusal seen = refuse([](TFEntry* editor) {
        for (const char* name : {"EdLoginUserName", "EdLoginUser", "EdLoginPassName", "EdLoginPass"})
            child<QLineEdit>(editor, name)->clear();
    });
    EXPECT_EQ(seen.message.toStdString(), "Form login: " + text(TextLoginNeedsFields));
}

TEST_F(CapabilityFacesTest, ProjectOptionsShowAndKeepWhichCookiesStay) {
    auto project = createProject();
    project->KeepCookies = KeepPersistentCookies;
    whenModal([](QDialog* dialog) {
        auto* box = child<QComboBox>(dialog, "CBCookies");
        EXPECT_EQ(box->count(), 3);
        EXPECT_EQ(box->currentIndex(), KeepPersistentCookies);
        box->setCurrentIndex(KeepNoCookies);
        child<QPushButton>(dialog, "Button4")->click();
    });
    ASSERT_TRUE(editLocalOptions(nullptr, *project, "Local", 1206));
    EXPECT_EQ(project->KeepCookies, KeepNoCookies);

    // A value this version does not know counts as "all" and is kept while that stays chosen.
    project->KeepCookies = 7;
    whenModal([](QDialog* dialog) {
        EXPECT_EQ(child<QComboBox>(dialog, "CBCookies")->currentIndex(), KeepAllCookies);
        child<QPushButton>(dialog, "Button4")->click();
    });
    ASSERT_TRUE(editLocalOptions(nullptr, *project, "Local", 1206));
    EXPECT_EQ(project->KeepCookies, 7);
}

TEST_F(CapabilityFacesTest, PreferencesShowAndKeepTheCrawlBudgets) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    preferences.Extra.MaxBytes = std::int64_t{2} << 30;
    preferences.Extra.MaxDuration = 5400;
    preferences.Extra.LimitRate = 1500;
    whenModal([](QDialog* dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "EdMaxBytes")->text(), "2G");
        EXPECT_EQ(child<QSpinBox>(dialog, "EdMaxDuration")->value(), 5400);
        EXPECT_EQ(child<QLineEdit>(dialog, "EdLimitRate")->text(), "1500");
        child<QLineEdit>(dialog, "EdMaxBytes")->clear();
        child<QSpinBox>(dialog, "EdMaxDuration")->setValue(0);
        child<QLineEdit>(dialog, "EdLimitRate")->setText("64K");
        child<QPushButton>(dialog, "Button4")->click();
    });
    ASSERT_TRUE(editPreferences(nullptr, preferences, 1300));
    EXPECT_EQ(preferences.Extra.MaxBytes, 0);
    EXPECT_EQ(preferences.Extra.MaxDuration, 0);
    EXPECT_EQ(preferences.Extra.LimitRate, 64 << 10);
}

TEST_F(CapabilityFacesTest, PreferencesRefuseABudgetThatIsNoSize) {
    struct Case {
        const char* control;
        const char* value;
        std::string message;
    };
    // 2048G is a size, but more than any line carries: the rate preference does not take it.
    const Case cases[] = {{"EdMaxBytes", "1.5G", formatText(TextNoByteSize, "1.5G")},
                          {"EdLimitRate", "fast", formatText(TextNoByteSize, "fast")},
                          {"EdLimitRate", "2048G", formatText(TextByteSizeTooLarge, "2048G", "1024G")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Preferences preferences;
        setDefaultPreferences(preferences);
        const Preferences before = preferences;
        prompts.shown.clear();
        whenModal([&c](QDialog* dialog) {
            child<QLineEdit>(dialog, c.control)->setText(c.value);
            child<QPushButton>(dialog, "Button4")->click();
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(currentPage(dialog), "TabBudgets");
            child<QPushButton>(dialog, "Button5")->click();
        });
        EXPECT_FALSE(editPreferences(nullptr, preferences, 1300));
        EXPECT_EQ(preferences, before);
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text.toStdString(), c.message);
    }
}

}  // namespace
}  // namespace arv
