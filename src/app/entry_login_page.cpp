#include "app/entry_login_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <optional>

#include "app/prompts.h"
#include "app/widget_names.h"
#include "crawl/reports/crawl_texts.h"
#include "html/login_form.h"
#include "platform/secrets.h"
#include "platform/text_table.h"
#include "project/project.h"
#include "support/strings.h"

namespace arv {

namespace {

// The field that holds the password: the first whose name says so, else the second field (the
// command line's habit is user first, then password); -1 when there is none.
int passwordField(const std::vector<FormPair>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string name = fields[i].first;
        for (char& c : name) c = foldLower(c);
        for (const char* word : {"pass", "pwd", "secret"})
            if (name.find(word) != std::string::npos) return static_cast<int>(i);
    }
    return fields.size() >= 2 ? 1 : -1;
}

// A row's field: none when both its name and its value are empty.
std::optional<FormPair> rowField(const QLineEdit* name, const QLineEdit* value) {
    if (name->text().trimmed().isEmpty() && value->text().isEmpty()) return std::nullopt;
    return FormPair{bytesOf(name->text().trimmed()), bytesOf(value->text())};
}

}  // namespace

EntryLoginPage::EntryLoginPage(QWidget* parent) : QWidget(parent) {
    setObjectName("EntryLogin");
    auto* login = new QGroupBox(tr("Log In through the Site's Form"), this);
    auto* hint = new QLabel(tr("Before the copy, Arvenstow fills in the login form of this page and keeps "
                               "the session for the copy. Leave the page empty for none."),
                            login);
    hint->setWordWrap(true);
    EdLoginUrl = named(new QLineEdit(login), "EdLoginUrl");
    EdLoginUrl->setPlaceholderText(tr("https://site.example/login"));
    EdLoginUrl->setToolTip(tr("The page whose form asks for the password (http:// or https://)"));
    const QString protectedValues =
        tr("Stored protected beside the project file, readable by you alone, and never written to "
           "the log");
    EdLoginUserName = named(new QLineEdit(login), "EdLoginUserName");
    EdLoginUserName->setPlaceholderText(tr("field name"));
    EdLoginUserName->setToolTip(
        tr("The name of the form's field for the user, as the page names it "
           "(for example username or email)"));
    EdLoginUser = named(new QLineEdit(login), "EdLoginUser");
    EdLoginUser->setPlaceholderText(tr("value"));
    EdLoginUser->setToolTip(protectedValues);
    EdLoginPassName = named(new QLineEdit(login), "EdLoginPassName");
    EdLoginPassName->setPlaceholderText(tr("field name"));
    EdLoginPassName->setToolTip(tr("The name of the form's password field (for example password)"));
    EdLoginPass = named(new QLineEdit(login), "EdLoginPass");
    EdLoginPass->setEchoMode(QLineEdit::Password);
    EdLoginPass->setPlaceholderText(tr("password"));
    EdLoginPass->setToolTip(protectedValues);
    EdLoginOther = named(new QLineEdit(login), "EdLoginOther");
    EdLoginOther->setPlaceholderText(tr("for example remember=1&lang=en"));
    EdLoginOther->setToolTip(tr("Further fields as NAME=VALUE&NAME=VALUE; the form's hidden fields are "
                                "sent without being named here. ") +
                             protectedValues);
    auto pair = [login](QLineEdit* name, QLineEdit* value) {
        auto* row = new QHBoxLayout;
        row->addWidget(name, 2);
        row->addWidget(new QLabel(QStringLiteral("="), login));
        row->addWidget(value, 3);
        return row;
    };
    auto* form = new QFormLayout(login);
    form->addRow(hint);
    form->addRow(tr("Login page:"), EdLoginUrl);
    form->addRow(tr("User field:"), pair(EdLoginUserName, EdLoginUser));
    form->addRow(tr("Password field:"), pair(EdLoginPassName, EdLoginPass));
    form->addRow(tr("Other fields:"), EdLoginOther);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(login);
    layout->addStretch();
}

void EntryLoginPage::showEntry(const ProjectEntry& entry) {
    EdLoginUrl->setText(qtText(entry.LoginUrl));
    const std::vector<FormPair>& fields = entry.LoginFields;
    const int password = passwordField(fields);
    int user = -1;
    std::vector<FormPair> others;
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        if (i == password) continue;
        if (user < 0)
            user = i;
        else
            others.push_back(fields[static_cast<std::size_t>(i)]);
    }
    const FormPair none;
    const FormPair& userField = user >= 0 ? fields[static_cast<std::size_t>(user)] : none;
    const FormPair& passField = password >= 0 ? fields[static_cast<std::size_t>(password)] : none;
    EdLoginUserName->setText(qtText(userField.first));
    EdLoginUser->setText(qtText(userField.second));
    EdLoginPassName->setText(qtText(passField.first));
    EdLoginPass->setText(qtText(passField.second));
    EdLoginOther->setText(others.empty() ? QString() : qtText(encodeFormUrl(others)));
}

void EntryLoginPage::storeEntry(ProjectEntry& entry) const {
    entry.LoginUrl = bytesOf(EdLoginUrl->text().trimmed());
    entry.LoginFields.clear();
    if (auto field = rowField(EdLoginUserName, EdLoginUser)) entry.LoginFields.push_back(*field);
    if (auto field = rowField(EdLoginPassName, EdLoginPass)) entry.LoginFields.push_back(*field);
    if (const std::string other = bytesOf(EdLoginOther->text().trimmed()); !other.empty())
        if (auto more = parseFormData(other))
            entry.LoginFields.insert(entry.LoginFields.end(), more->begin(), more->end());
}

QString EntryLoginPage::problem(QWidget** control) const {
    auto refuse = [control](QLineEdit* atFault, const std::string& why) {
        *control = atFault;
        return tr("Form login: %1").arg(qtText(why));
    };
    std::vector<std::pair<QLineEdit*, FormPair>> given;
    for (auto [name, value] :
         {std::pair{EdLoginUserName, EdLoginUser}, std::pair{EdLoginPassName, EdLoginPass}})
        if (auto field = rowField(name, value)) {
            if (field->first.empty()) return refuse(name, text(TextLoginFieldsForm));
            given.emplace_back(value, *field);
        }
    if (const std::string other = bytesOf(EdLoginOther->text().trimmed()); !other.empty()) {
        const std::optional<std::vector<FormPair>> more = parseFormData(other);
        if (!more || more->empty()) return refuse(EdLoginOther, text(TextLoginFieldsForm));
        for (const FormPair& field : *more) given.emplace_back(EdLoginOther, field);
    }
    for (const auto& [edit, field] : given)
        if (!canProtectPassword(field.second))
            return refuse(edit, formatText(TextLoginValueTooLong, maxProtectablePasswordLength()));
    const std::string page = bytesOf(EdLoginUrl->text().trimmed());
    if (!page.empty()) {
        const bool web = startsWithNoCase(page, "http://") || startsWithNoCase(page, "https://");
        if (!web || static_cast<int>(page.size()) > EntryTextMax)
            return refuse(EdLoginUrl, text(TextLoginPageAddress));
        if (given.empty()) return refuse(EdLoginUserName, text(TextLoginNeedsFields));
    } else if (!given.empty()) {
        return refuse(EdLoginUrl, text(TextLoginNeedsPage));
    }
    return {};
}

}  // namespace arv
