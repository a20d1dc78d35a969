// The entry editor's Limits page: the budgets and filters of one entry's crawl (the largest file
// stored, regular expressions over whole addresses, media types stored or refused, the stop of
// endless series). Works on its controls only; the editor shows an entry in it, asks it whether
// the values can be stored, and stores them on OK. The values are checked as the crawl reads them
// (support/byte_size.h, crawl/links/regex_filter.h, crawl/passes/answer_filter.h).
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace arv {

struct ProjectEntry;

class EntryLimitsPage : public QWidget {
    Q_OBJECT
public:
    explicit EntryLimitsPage(QWidget* parent = nullptr);

    void showEntry(const ProjectEntry& entry);
    // Only after problem() found none.
    void storeEntry(ProjectEntry& entry) const;
    // Why the values cannot be stored, naming the value at fault, and the control that holds it;
    // empty when they can.
    QString problem(QWidget** control) const;

private:
    QLineEdit* EdMaxFileSize;
    QPlainTextEdit* EdIncludeRegex;
    QPlainTextEdit* EdExcludeRegex;
    QLineEdit* EdAcceptTypes;
    QLineEdit* EdRejectTypes;
    QCheckBox* ChTraps;
};

}  // namespace arv
