// Help: every help context of the program has its anchor in the help pages, and F1 in a dialog
// opens the pages at that dialog's context in the browser (the desktop's handler when no browser
// can be started, a message when nothing can).
#include "app/help.h"

#include <gtest/gtest.h>

#include <QShortcut>
#include <QUrl>

#include "app/entry_editor.h"
#include "app_test_support.h"
#include "platform/text_table.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::ScriptedPrompts;

TEST(Help, EveryContextHasItsAnchorInTheHelpPages) {
    arv::testing::ensureApplication();
    ASSERT_FALSE(helpDirectory().isEmpty());
    const std::string page =
        arv::testing::readWholeFile(bytesOf(helpDirectory()) + "/" + text(TextHelpFileName));
    for (int context : {HelpContextUsingHelp, HelpContextMenus, HelpContextAddEntry, HelpContextEditEntry,
                        HelpContextLocalOptions, HelpContextPreferences, HelpContextAbout,
                        HelpContextQuickView, HelpContextCrawl}) {
        const QUrl address(helpAddress(context));
        EXPECT_TRUE(address.isLocalFile()) << context;
        EXPECT_EQ(address.fragment(), QStringLiteral("context-%1").arg(context));
        EXPECT_NE(page.find("id=\"context-" + std::to_string(context) + "\""), std::string::npos) << context;
    }
    EXPECT_FALSE(QUrl(helpAddress(0)).hasFragment());
}

TEST(Help, F1OpensTheDialogsContext) {
    arv::testing::ensureApplication();
    ScriptedPrompts prompts;
    TFEntry editor;
    editor.setHelpContext(HelpContextEditEntry);
    auto* f1 = editor.findChild<QShortcut*>();
    ASSERT_NE(f1, nullptr);
    ASSERT_EQ(f1->key(), QKeySequence(Qt::Key_F1));

    emit f1->activated();
    ASSERT_EQ(prompts.registeredOpened.size(), 1u);
    EXPECT_EQ(QUrl(qtText(prompts.registeredOpened[0])).fragment(), "context-1202");
    ASSERT_EQ(prompts.shellOpened.size(), 1u);  // the browser could not be started
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, qtText(text(TextNoBrowser)));

    prompts.registeredSucceeds = true;
    emit f1->activated();
    EXPECT_EQ(prompts.registeredOpened.size(), 2u);
    EXPECT_EQ(prompts.shellOpened.size(), 1u);
    EXPECT_EQ(prompts.shown.size(), 1u);
}

}  // namespace
}  // namespace arv
