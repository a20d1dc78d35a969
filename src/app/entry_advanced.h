// The entry editor's Advanced page: how an entry's crawl treats addresses and servers beyond the
// link filters (sitemaps, query parameters, its own request header lines, rendering through a
// browser). Works on its controls only; the editor shows an entry in it, asks it whether the
// values can be stored, and stores them on OK.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace arv {

struct ProjectEntry;

class EntryAdvancedPage : public QWidget {
    Q_OBJECT
public:
    explicit EntryAdvancedPage(QWidget* parent = nullptr);

    void showEntry(const ProjectEntry& entry);
    void storeEntry(ProjectEntry& entry) const;
    // Why the values cannot be stored, naming the line at fault, and the control that holds it;
    // empty when they can.
    QString problem(QWidget** control) const;

private:
    QCheckBox* ChSitemaps;
    QLineEdit* EdDropQuery;
    QCheckBox* ChSortQuery;
    QPlainTextEdit* EdHeaders;
    QCheckBox* ChRender;
    QCheckBox* ChKeepScripts;
    QSpinBox* EdRenderTabs;
};

}  // namespace arv
