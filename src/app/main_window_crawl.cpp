// The hand-off to the crawl and what it stored: a crawl of the project run in the crawl window,
// the window's view of whether one ran (its link table), and the commands that open the stored
// copy (Quick View, View Pages) or an entry's own address in the browser.
#include <QDateTime>
#include <QFileInfo>
#include <functional>

#include "app/core/interrupted_copy.h"
#include "app/core/window_texts.h"
#include "app/crawl_progress_dialog.h"
#include "app/help.h"
#include "app/main_window.h"
#include "app/prompts.h"
#include "app/quick_view_dialog.h"
#include "crawl/reports/reports.h"
#include "crawl/store/link_table.h"
#include "crawl/store/storage_layout.h"
#include "url/web_address.h"

namespace arv {

// ---- Crawls --------------------------------------------------------------------------------

bool TFMain::hasCrawl() const {
    if (document_.ProjectFileName.empty()) return false;
    return QFileInfo(
               qtText(linkTablePath(document_.ProjectFileName, storedBaseDirectory(*document_.project))))
        .isFile();
}

void TFMain::readStoredCounts() const {
    const std::string path =
        document_.ProjectFileName.empty()
            ? std::string()
            : linkTablePath(document_.ProjectFileName, storedBaseDirectory(*document_.project));
    const QFileInfo info(qtText(path));
    const qint64 time = !path.empty() && info.isFile() ? info.lastModified().toMSecsSinceEpoch() : -1;
    if (path == storedTablePath_ && time == storedTableTime_) return;
    storedTablePath_ = path;
    storedTableTime_ = time;
    storedPerEntry_.clear();
    storedTotal_ = 0;
    LinkTable table;
    if (time < 0 || loadLinkTable(table, path) != 1) return;
    for (const auto& record : table.Records) {
        if (record.Status != StatusFetched) continue;
        ++storedTotal_;
        if (record.EntryIndex < 0) continue;
        const auto entry = static_cast<std::size_t>(record.EntryIndex);
        if (entry >= storedPerEntry_.size()) storedPerEntry_.resize(entry + 1, 0);
        ++storedPerEntry_[entry];
    }
}

int TFMain::storedPages() const {
    readStoredCounts();
    return storedTotal_;
}

int TFMain::storedPagesOfEntry(int entry) const {
    readStoredCounts();
    return entry >= 0 && static_cast<std::size_t>(entry) < storedPerEntry_.size()
               ? storedPerEntry_[static_cast<std::size_t>(entry)]
               : 0;
}

bool TFMain::needsEntries() {
    if (project().Entries.count() > 0) return true;
    showMessage(this, qtText(TextNoEntries), PromptIcon::Information);
    return false;
}

bool TFMain::needsCrawl() {
    if (hasCrawl()) return true;
    showMessage(this, qtText(project().Entries.count() > 0 ? TextNoCrawlYet : TextNoEntries),
                PromptIcon::Information);
    return false;
}

void TFMain::runCrawlFromWindow(CrawlMode mode) {
    if (!needsEntries()) return;
    if (document_.ProjectFileName.empty()) {
        // The crawl's files are named after the project file: offer to save it first.
        PromptRequest request{qtText(TextProgramName), qtText(TextAskSaveBeforeDownload),
                              PromptIcon::Question, PromptButtons::YesNo};
        request.yesText = tr("&Save and Download");
        request.noText = tr("Cancel");
        if (prompts().message(this, request) != PromptAnswer::Yes || !saveAs()) return;
    }
    const int selected = selectedRow();
    if (crawlWindow_) delete crawlWindow_.data();  // the last crawl's window
    auto* dialog = new TFKrvpp(this);
    crawlWindow_ = dialog;
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    CrawlResult result;
    (void)runCrawl(project(), preferences_, document_.ProjectFileName, mode, *dialog, &result);
    if (dialog->finished()) dialog->showOutcome(result.aborted);
    const std::string base = storedBaseDirectory(project());
    const std::string index = reportPagePath(document_.ProjectFileName, base);
    const std::string log = crawlFilePath(document_.ProjectFileName, base, ".log");
    std::function<void()> openCopy;
    // Open Copy only once something is stored: an index of failures alone is no copy.
    if (QFileInfo(qtText(index)).isFile() && result.fetched > 0)
        openCopy = [this, index] { openStoredFile(absoluteLocalPath(index)); };
    dialog->setFinishActions(openCopy, dialog->finished() ? qtText(log) : QString());
    if (!dialog->finished()) delete dialog;  // refused: nothing to show
    showProject();
    if (selected >= 0) selectRow(selected);
}

// A project whose last crawl did not end (stopped, killed, a power cut: its journal stands) is
// offered to go on; the crawl then continues from the journal.
void TFMain::offerToContinue() {
    if (document_.ProjectFileName.empty() || !copyWasInterrupted(project(), document_.ProjectFileName))
        return;
    PromptRequest request{qtText(TextProgramName), qtText(TextAskContinueInterrupted), PromptIcon::Question,
                          PromptButtons::YesNo};
    request.yesText = tr("&Continue");
    request.noText = tr("&Not now");
    if (prompts().message(this, request) == PromptAnswer::Yes) runCrawlFromWindow(CrawlMode::Update);
}

void TFMain::UpdatePages1Click() { runCrawlFromWindow(CrawlMode::Update); }
void TFMain::Download1Click() { runCrawlFromWindow(CrawlMode::Rebuild); }

// ---- Viewing -------------------------------------------------------------------------------

void TFMain::BrowseProject1Click() {
    if (!needsCrawl()) return;
    quickView(this, project(), document_.ProjectFileName, HelpContextQuickView, preferences_.BrowserPath);
}

bool TFMain::openInBrowser(const std::string& argument, bool shellFirst) {
    if (shellFirst && prompts().openWithShell(argument)) return true;
    if (prompts().runBrowser(preferences_.BrowserPath, argument)) return true;
    if (prompts().openWithRegisteredBrowser(argument)) return true;
    showMessage(this, qtText(TextNoBrowser), PromptIcon::Stop);
    return false;
}

// A stored page opens in the browser chosen in the preferences when one is set, else with the
// desktop's handler.
bool TFMain::openStoredFile(const std::string& path) {
    if (!preferences_.BrowserPath.empty() && prompts().runBrowser(preferences_.BrowserPath, path))
        return true;
    if (prompts().openWithShell(path)) return true;
    if (prompts().openWithRegisteredBrowser(path)) return true;
    showMessage(this, qtText(TextNoBrowser), PromptIcon::Stop);
    return false;
}

void TFMain::ViewPages1Click() {
    if (document_.ProjectFileName.empty() || !needsCrawl()) {
        if (document_.ProjectFileName.empty()) needsCrawl();
        return;
    }
    const std::string page =
        absoluteLocalPath(reportPagePath(document_.ProjectFileName, storedBaseDirectory(project())));
    if (!QFileInfo(qtText(page)).isFile()) {
        showMessage(this, qtText(TextNoCrawlYet), PromptIcon::Information);
        return;
    }
    openStoredFile(page);
}

void TFMain::ViewEntrywithbrowser1Click() {
    const int row = selectedRow();
    const ProjectEntry* entry = row >= 0 ? project().Entries.at(row) : nullptr;
    if (entry == nullptr) return;
    // Only a web address goes to the browser: a text from a project file could otherwise pass
    // itself off as one of the browser's options.
    if (!isWebAddress(entry->Url)) {
        showMessage(this, qtText(TextInvalidAddress), PromptIcon::Exclamation);
        return;
    }
    openInBrowser(entry->Url, false);
}

}  // namespace arv
