// The entries' form logins: the login page's address and the fields given to its form, kept in a
// small text file beside the project file (entryLoginPath) so that the project file stays byte for
// byte as it was. Each line is "<entry number> url <address>" or "<entry number> field <name>=<value>",
// entries counted from 1, the name form-encoded and the value stored protected as passwords are
// (platform/secrets.h): a login's values hold its password, and the file is its owner's alone.
// '#' starts a comment line. The project file's reader and writer call these, so every front end
// keeps the logins with the entries. Not here: the login itself (crawl/engine/login_flow.h).
#pragma once

#include <string>
#include <string_view>

#include "project/project.h"

namespace arv {

// "site.KRV" gives "site.login" (any other name: the name followed by ".login").
std::string entryLoginPath(std::string_view projectFilePath);

// Gives each entry the login the file holds for it; lines for entries the project does not have
// are dropped. True also when there is no file; false when it cannot be read.
[[nodiscard]] bool readEntryLogins(const std::string& path, Project& project);

// Writes every entry's login, beside the old file and renamed into place; removes the file when
// no entry has one. False when it could not be written or removed, or a value could not be
// protected (nothing is then written).
[[nodiscard]] bool writeEntryLogins(const std::string& path, const Project& project);

}  // namespace arv
