// The small text files kept beside a project file for what its entries hold outside their element
// in the project file, so that the project file stays byte for byte as it was: header lines
// (NAME.headers), form logins (NAME.login), budgets and filters (NAME.limits). Each line is
// "<entry number> <rest>", entries counted from 1 in the project's order; '#' starts a comment
// line. One reader, one writer and one naming rule for all of them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace arv {

// "site.KRV" and ".headers" give "site.headers" (any other name: the name followed by extension).
std::string entrySideFilePath(std::string_view projectFilePath, std::string_view extension);

// Calls line(entry index from 0, rest of the line) for each line that names an entry of the
// project's entryCount. True also when there is no file; false when it cannot be read. A file
// larger than 1 MiB is damaged: what fits is read.
[[nodiscard]] bool readEntrySideFile(const std::string& path, int entryCount,
                                     const std::function<void(int, std::string_view)>& line);

// Writes bytes (a comment line, then the entries' lines) to path when hasLines, else removes the
// file. ownerOnly: the file may hold a secret, and is its owner's alone.
[[nodiscard]] bool writeEntrySideFile(const std::string& path, const std::string& bytes, bool hasLines,
                                      bool ownerOnly);

}  // namespace arv
