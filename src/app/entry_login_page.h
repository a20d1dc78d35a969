// The entry editor's Login page: the form login made before the entry's crawl (the login page's
// address and the fields its form is given). The user's name and password have rows of their own,
// the password shown as dots; any further fields are typed as NAME=VALUE&NAME=VALUE. Works on its
// controls only; the editor shows an entry in it, asks it whether the values can be stored, and
// stores them on OK. The values are checked as the command line checks --login and --login-data.
#pragma once

#include <QWidget>

class QLineEdit;

namespace arv {

struct ProjectEntry;

class EntryLoginPage : public QWidget {
    Q_OBJECT
public:
    explicit EntryLoginPage(QWidget* parent = nullptr);

    void showEntry(const ProjectEntry& entry);
    // Only after problem() found none.
    void storeEntry(ProjectEntry& entry) const;
    // Why the values cannot be stored and the control at fault; empty when they can.
    QString problem(QWidget** control) const;

private:
    QLineEdit* EdLoginUrl;
    QLineEdit* EdLoginUserName;  // the form's field for the user
    QLineEdit* EdLoginUser;
    QLineEdit* EdLoginPassName;  // the form's field for the password
    QLineEdit* EdLoginPass;
    QLineEdit* EdLoginOther;  // the other fields, form-encoded
};

}  // namespace arv
