/*
 * Turns an entry's size limit, media types, regular expressions and series check into editable
 * text, and that text back into values. Lists are joined for display and split again by
 * patternLines and typeWords, which storing and checking share, so both see the same items.
 * problem has to come back empty before the values are stored for good; storeEntry still tolerates
 * a size it cannot read. The widgets hold the only state, so showEntry must come first.
 */
#include "app/entry_limits_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/prompts.h"
#include "app/widget_names.h"
#include "crawl/links/regex_filter.h"
#include "crawl/links/trap_watch.h"
#include "crawl/passes/answer_filter.h"
#include "crawl/reports/crawl_texts.h"
#include "platform/text_table.h"
#include "project/project.h"
#include "support/byte_size.h"

namespace arv {

namespace {

// One pattern a line, blanks around each dropped (no one means them), blank lines left out.
std::vector<std::string> patternLines(const QPlainTextEdit* edit) {
    // The lines "a.*", "" and " b.* " give "a.*" and "b.*". Blanks inside a line are kept, since
    // they can be part of an expression. An expression cannot begin or end with a literal blank
    // typed as such.
    std::vector<std::string> lines;
    for (const QString& line : edit->toPlainText().split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines.push_back(bytesOf(trimmed));
    }
    return lines;
}

// Patterns separated by blanks (or commas, as lists are often typed).
std::vector<std::string> typeWords(const QLineEdit* edit) {
    std::vector<std::string> words;
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (const QString& word : edit->text().split(separators, Qt::SkipEmptyParts))
        words.push_back(bytesOf(word));
    return words;
}

// The reverse of the two splitters, given a separator that each of them accepts. Media types typed
// with commas therefore come back separated by spaces the next time the entry is shown.
QString joined(const std::vector<std::string>& values, QChar separator) {
    QStringList list;
    for (const std::string& value : values) list << qtText(value);
    return list.join(separator);
}

QPlainTextEdit* patternEdit(QWidget* parent, const char* name) {
    auto* edit = named(new QPlainTextEdit(parent), name);
    edit->setTabChangesFocus(true);
    // Without wrapping, one row on screen is one pattern; a long expression scrolls sideways
    // instead of looking like two.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A few lines show; more scroll. The page must not make the dialog taller than the first.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 12);
    return edit;
}

}  // namespace

// Lays out the controls in two groups without reading an entry. Qt's parent links own them, so the
// page needs no destructor for its pointers.
EntryLimitsPage::EntryLimitsPage(QWidget* parent) : QWidget(parent) {
    setObjectName("EntryLimits");
    auto* files = new QGroupBox(tr("Files"), this);
    EdMaxFileSize = named(new QLineEdit(files), "EdMaxFileSize");
    EdMaxFileSize->setPlaceholderText(tr("no limit; for example 20M"));
    // Wide enough for the whole placeholder plus 16 pixels, as the example in it is what tells the
    // user how to write a size.
    EdMaxFileSize->setMinimumWidth(
        EdMaxFileSize->fontMetrics().horizontalAdvance(EdMaxFileSize->placeholderText()) + 16);
    EdMaxFileSize->setToolTip(
        tr("A file larger than this is skipped and its size logged: bytes, or a number followed by "
           "K, M or G (units of 1024). Empty or 0: no limit."));
    EdAcceptTypes = named(new QLineEdit(files), "EdAcceptTypes");
    EdAcceptTypes->setPlaceholderText(tr("all types; for example text/html image/*"));
    EdAcceptTypes->setToolTip(
        tr("When any are given, only answers of these media types are stored (as the server names "
           "them: text/html, image/*); separate several with spaces"));
    EdRejectTypes = named(new QLineEdit(files), "EdRejectTypes");
    EdRejectTypes->setPlaceholderText(tr("none; for example video/* application/zip"));
    EdRejectTypes->setToolTip(
        tr("Answers of these media types are never stored; separate several with spaces"));
    ChTraps = named(new QCheckBox(tr("Stop endless series (calendars, repeating paths)"), files), "ChTraps");
    // The two numbers come from the constants SegmentRepeatLimit and SeriesPageLimit, so the text
    // follows when they change. The first arg call fills %1 and the second %2, so their order
    // matters.
    ChTraps->setToolTip(tr("A path whose parts repeat more than %1 times, or pages that keep counting on "
                           "without leading anywhere new after %2 pages, are left; the crawl goes on "
                           "elsewhere and the log says where it stopped")
                            .arg(SegmentRepeatLimit)
                            .arg(SeriesPageLimit));
    // The size and the stop of endless series share a row, so the page is no taller than the first.
    auto* filesLayout = new QGridLayout(files);
    filesLayout->addWidget(new QLabel(tr("Largest file:"), files), 0, 0);
    filesLayout->addWidget(EdMaxFileSize, 0, 1);
    filesLayout->addWidget(ChTraps, 0, 2);
    filesLayout->addWidget(new QLabel(tr("Store only types:"), files), 1, 0);
    // Spans columns 1 and 2, so the type fields reach under the check box that shares the first
    // row with the size.
    filesLayout->addWidget(EdAcceptTypes, 1, 1, 1, 2);
    filesLayout->addWidget(new QLabel(tr("Never store types:"), files), 2, 0);
    filesLayout->addWidget(EdRejectTypes, 2, 1, 1, 2);
    filesLayout->setColumnStretch(1, 1);

    auto* addresses = new QGroupBox(tr("Regular Expressions over the Whole Address"), this);
    EdIncludeRegex = patternEdit(addresses, "EdIncludeRegex");
    EdIncludeRegex->setPlaceholderText(tr("https://docs\\.example/(en|de)/.*"));
    EdIncludeRegex->setToolTip(
        tr("One RE2 regular expression a line; when any are given, an address is followed only when "
           "one of them matches all of it"));
    EdExcludeRegex = patternEdit(addresses, "EdExcludeRegex");
    EdExcludeRegex->setPlaceholderText(tr(".*[?&]print=1.*"));
    EdExcludeRegex->setToolTip(
        tr("One RE2 regular expression a line; an address that one of them matches all of is "
           "never followed"));
    auto* regexLayout = new QGridLayout(addresses);
    regexLayout->addWidget(new QLabel(tr("Follow only:"), addresses), 0, 0);
    regexLayout->addWidget(new QLabel(tr("Never follow:"), addresses), 0, 1);
    regexLayout->addWidget(EdIncludeRegex, 1, 0);
    regexLayout->addWidget(EdExcludeRegex, 1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(files);
    layout->addWidget(addresses);
    layout->addStretch();
}

void EntryLimitsPage::showEntry(const ProjectEntry& entry) {
    // A limit of 0 means none and is shown as an empty field, which lets the placeholder say so.
    // Other sizes are written by byteSizeText and read by parseByteSize on OK, so the second must
    // accept what the first writes.
    EdMaxFileSize->setText(entry.MaxFileSize > 0 ? qtText(byteSizeText(entry.MaxFileSize)) : QString());
    EdIncludeRegex->setPlainText(joined(entry.IncludeRegex, QLatin1Char('\n')));
    EdExcludeRegex->setPlainText(joined(entry.ExcludeRegex, QLatin1Char('\n')));
    EdAcceptTypes->setText(joined(entry.AcceptTypes, QLatin1Char(' ')));
    EdRejectTypes->setText(joined(entry.RejectTypes, QLatin1Char(' ')));
    // The entry stores the opposite of what the box says: NoTrapDetection 0 is a ticked box.
    // storeEntry turns it round again.
    ChTraps->setChecked(entry.NoTrapDetection == 0);
}

void EntryLimitsPage::storeEntry(ProjectEntry& entry) const {
    const std::string size = bytesOf(EdMaxFileSize->text().trimmed());
    // An empty field gives 0, and "20M" in units of 1024 gives 20971520. Text that cannot be read
    // keeps the entry's present limit. OK does not get that far, because problem refuses it, but
    // the editor also stores unchecked controls into a scratch entry when a quick filter is
    // chosen.
    entry.MaxFileSize = size.empty() ? 0 : parseByteSize(size).value_or(entry.MaxFileSize);
    entry.IncludeRegex = patternLines(EdIncludeRegex);
    entry.ExcludeRegex = patternLines(EdExcludeRegex);
    entry.AcceptTypes = typeWords(EdAcceptTypes);
    entry.RejectTypes = typeWords(EdRejectTypes);
    entry.NoTrapDetection = ChTraps->isChecked() ? 0 : 1;
}

// Checks the size, then the expressions to follow and never to follow, then the accepted and
// rejected types, and returns at the first fault. The control is set only together with a reason.
QString EntryLimitsPage::problem(QWidget** control) const {
    // An empty size is valid and means no limit, so it is let through before parseByteSize is
    // asked.
    if (const std::string size = bytesOf(EdMaxFileSize->text().trimmed());
        !size.empty() && !parseByteSize(size)) {
        *control = EdMaxFileSize;
        return qtText(formatText(TextNoByteSize, size.c_str()));
    }
    // Both boxes go through the same splitter as in storeEntry. The message names the single
    // pattern at fault along with the reason, because the focus can only lead to the box and not
    // to the line.
    for (QPlainTextEdit* edit : {EdIncludeRegex, EdExcludeRegex})
        for (const std::string& pattern : patternLines(edit))
            if (const std::string why = regexProblem(pattern); !why.empty()) {
                *control = edit;
                return qtText(formatText(TextNoRegex, pattern.c_str(), why.c_str()));
            }
    // Words are tested one by one: in "text/html foo" the first may pass and the message then
    // names the second if isMediaTypePattern turns it down. An empty field has no words and so
    // raises no problem.
    for (QLineEdit* edit : {EdAcceptTypes, EdRejectTypes})
        for (const std::string& pattern : typeWords(edit))
            if (!isMediaTypePattern(pattern)) {
                *control = edit;
                return qtText(formatText(TextNoTypePattern, pattern.c_str()));
            }
    return {};
}

}  // namespace arv
