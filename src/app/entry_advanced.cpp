/*
 * Fills one page of controls from a ProjectEntry, reads them back into it and names the first
 * header line that cannot be sent. showEntry must run before storeEntry, since storing overwrites
 * all the fields the page covers with what the controls hold at that moment. The editor calls
 * problem before it lets OK through, and storeEntry itself rejects nothing. Both read the header
 * box through headerLines, so the lines that were checked are the lines that get stored.
 */
#include "app/entry_advanced.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/core/window_texts.h"
#include "app/prompts.h"
#include "app/widget_names.h"
#include "http/request.h"
#include "project/project.h"

namespace arv {

namespace {

// The header lines as typed: one a line, blank lines dropped, blanks around each trimmed.
std::vector<std::string> headerLines(const QString& typed) {
    // Typing "A: 1", an empty line and "  B: 2 " gives the two entries "A: 1" and "B: 2". An empty
    // box, or one with nothing but blanks, gives an empty list, which is how an entry ends up with
    // no header lines of its own.
    std::vector<std::string> lines;
    for (const QString& line : typed.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines.push_back(bytesOf(trimmed));
    }
    return lines;
}

}  // namespace

// Builds the controls and their layout without any entry; until showEntry runs they hold Qt's
// initial values. The controls are children of their group boxes and those of the page, so Qt
// deletes them with it and the member pointers own nothing.
EntryAdvancedPage::EntryAdvancedPage(QWidget* parent) : QWidget(parent) {
    setObjectName("EntryAdvanced");
    auto* addresses = new QGroupBox(tr("Addresses"), this);
    ChSitemaps = named(new QCheckBox(tr("Read the site's sitemaps"), addresses), "ChSitemaps");
    ChSitemaps->setToolTip(
        tr("Addresses listed in the sitemaps robots.txt names (or /sitemap.xml) join the crawl as "
           "links of the start page, within this entry's filters and levels"));
    EdDropQuery = named(new QLineEdit(addresses), "EdDropQuery");
    EdDropQuery->setPlaceholderText(tr("for example utm_* sid"));
    EdDropQuery->setToolTip(
        tr("Query parameters left out of every address, by name: * is any text; "
           "separate several names with spaces"));
    ChSortQuery = named(new QCheckBox(tr("Sort query parameters"), addresses), "ChSortQuery");
    ChSortQuery->setToolTip(tr("A page linked with its parameters in two orders is stored once"));
    auto* addressLayout = new QFormLayout(addresses);
    addressLayout->addRow(QString(), ChSitemaps);
    addressLayout->addRow(tr("Drop query parameters:"), EdDropQuery);
    addressLayout->addRow(QString(), ChSortQuery);

    auto* requests = new QGroupBox(tr("Requests"), this);
    EdHeaders = named(new QPlainTextEdit(requests), "EdHeaders");
    EdHeaders->setPlaceholderText(tr("Accept-Language: de\nX-Team: docs"));
    EdHeaders->setToolTip(
        tr("Header lines sent with every request of this entry, one a line "
           "(not Host, Content-Length, Transfer-Encoding or Connection)"));
    // Tab moves on to the next control instead of putting a tab character into a header line.
    EdHeaders->setTabChangesFocus(true);
    // A few lines show; more scroll. The page must not make the dialog taller than the first.
    EdHeaders->setFixedHeight(EdHeaders->fontMetrics().lineSpacing() * 4 + 12);
    auto* requestLayout = new QFormLayout(requests);
    requestLayout->addRow(tr("Header lines:"), EdHeaders);

    auto* rendering = new QGroupBox(tr("Pages Built by Scripts"), this);
    ChRender = named(new QCheckBox(tr("Render pages in a browser"), rendering), "ChRender");
    ChRender->setToolTip(
        tr("Each page is opened in headless Chromium (the Debian package chromium), every request it "
           "makes answered by this crawl, and stored as its scripts left it"));
    ChKeepScripts = named(new QCheckBox(tr("Keep their scripts"), rendering), "ChKeepScripts");
    ChKeepScripts->setToolTip(
        tr("Off: the stored page is already what its scripts made, and they stay inert"));
    EdRenderTabs = named(new QSpinBox(rendering), "EdRenderTabs");
    EdRenderTabs->setRange(0, 32);
    // Qt shows the special text in place of the minimum, here 0. An entry with RenderTabs 0
    // therefore reads "4 (default)" and is stored as 0 again, not as 4.
    EdRenderTabs->setSpecialValueText(tr("4 (default)"));
    EdRenderTabs->setToolTip(tr("Pages rendered at once"));
    auto* renderRow = new QHBoxLayout;
    renderRow->addWidget(ChKeepScripts);
    renderRow->addStretch();
    renderRow->addWidget(new QLabel(tr("At once:"), rendering));
    renderRow->addWidget(EdRenderTabs);
    auto* renderLayout = new QVBoxLayout(rendering);
    renderLayout->addWidget(ChRender);
    renderLayout->addLayout(renderRow);
    // Keeps the two dependent controls in step while the user clicks. Disabling them leaves their
    // values alone, so switching rendering off and on again brings back the earlier choice.
    connect(ChRender, &QCheckBox::toggled, this, [this](bool on) {
        ChKeepScripts->setEnabled(on);
        EdRenderTabs->setEnabled(on);
    });

    // Addresses and rendering side by side, the header lines below them across the page: the
    // page must not make the dialog taller than its first.
    auto* top = new QHBoxLayout;
    top->addWidget(addresses, 1);
    top->addWidget(rendering, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(requests);
    layout->addStretch();
}

void EntryAdvancedPage::showEntry(const ProjectEntry& entry) {
    // The entry stores the refusal and the box shows the consent, so the sense is turned round
    // here and turned back in storeEntry: NoSitemaps 0 is a ticked box.
    ChSitemaps->setChecked(entry.NoSitemaps == 0);
    EdDropQuery->setText(qtText(entry.DropQueryParameters));
    ChSortQuery->setChecked(entry.SortQuery != 0);
    QStringList lines;
    for (const std::string& line : entry.Headers) lines << qtText(line);
    EdHeaders->setPlainText(lines.join(QLatin1Char('\n')));
    ChRender->setChecked(entry.Render != 0);
    ChKeepScripts->setChecked(entry.KeepScripts != 0);
    EdRenderTabs->setValue(entry.RenderTabs);
    // Set directly, because toggled is emitted only on a change. For a fresh page and an entry
    // with Render 0 the box stays unticked, no signal comes, and without these two lines the
    // dependent controls would remain enabled.
    ChKeepScripts->setEnabled(entry.Render != 0);
    EdRenderTabs->setEnabled(entry.Render != 0);
}

// Expects that problem has found nothing. KeepScripts and RenderTabs are written even while
// rendering is off, so they survive for the next time it is switched on.
void EntryAdvancedPage::storeEntry(ProjectEntry& entry) const {
    entry.NoSitemaps = ChSitemaps->isChecked() ? 0 : 1;
    entry.DropQueryParameters = cutUtf8(bytesOf(EdDropQuery->text().trimmed()), EntryTextMax);
    entry.SortQuery = ChSortQuery->isChecked() ? 1 : 0;
    entry.Headers = headerLines(EdHeaders->toPlainText());
    entry.Render = ChRender->isChecked() ? 1 : 0;
    entry.KeepScripts = ChKeepScripts->isChecked() ? 1 : 0;
    // The spin box holds 0 to 32, so the narrowing to one byte loses nothing; a wider range would
    // have to stay within 255.
    entry.RenderTabs = static_cast<std::uint8_t>(EdRenderTabs->value());
}

QString EntryAdvancedPage::problem(QWidget** control) const {
    // Stops at the first line checkHeaderLine gives a reason for. The control pointer is written
    // only in that case, so a caller may use it only when the answer is not empty.
    for (const std::string& line : headerLines(EdHeaders->toPlainText())) {
        if (const std::string why = checkHeaderLine(line); !why.empty()) {
            *control = EdHeaders;
            return qtText(why);
        }
    }
    return {};
}

}  // namespace arv
