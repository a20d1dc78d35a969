// The texts that describe a project to the user: the summary of its options (description, base
// directory, storage mode, e-mail flag) and the words of one entry's row. Both front ends show
// them: the desktop program's description panel and entry list, the CLI's `list`.
#pragma once

#include <string>

#include "project/project.h"

namespace arv {

// The summary pattern of the text table filled with the project's options; at most 1023 bytes.
std::string projectSummaryText(const Project& project);
// The name of a storage mode; any value outside 0..1 shows the third mode's name.
const std::string& storageModeName(StorageMode mode);
// The "Enabled" column of an entry's row.
const std::string& enabledText(const ProjectEntry& entry);

}  // namespace arv
