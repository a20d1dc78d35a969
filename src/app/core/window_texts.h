// Texts the main window shows, built without the toolkit: the caption, the cells of one entry row
// and the path of the project's report page (the summary is project/project_summary.h).
// Patterns come from the text table; outside text (descriptions, paths, addresses) is only ever an
// argument. Also the bounded UTF-8 cut and the decimal reading the dialogs use on what the user
// typed. Called by the Qt main window and dialogs, and by their tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace arv {

struct ProjectEntry;

// The pattern with each "%s" or "%d" replaced by the next argument, taken as it is, and "%%" by
// "%"; surplus placeholders become empty. Arguments are never read as patterns.
std::string fillPattern(std::string_view pattern, std::initializer_list<std::string_view> arguments);

// "<file name>[*] — <program>" with the file's name and extension but no directory, or the
// untitled word in its place; "[*]" is where the window puts its modified mark.
std::string captionText(std::string_view projectFileName);

struct EntryRowTexts {
    std::string enabled;  // the yes or no word
    std::string levels;   // MaxLevel in decimal
    std::string url;
    std::string description;
};
EntryRowTexts entryRowTexts(const ProjectEntry& entry);

// The report page a crawl writes: the base directory joined with the project file's stem and
// ".htm". Empty for an untitled project.
std::string reportPagePath(std::string_view projectFileName, std::string_view baseDirectory);

// A local path as it is handed to another program: made absolute against the current directory,
// so that a path taken from a file (a base directory such as "-x") can never be read as an option.
std::string absoluteLocalPath(std::string_view path);

// A program's path as the first word of a browser command: as it is when it holds no blank,
// quote or backslash, else in double quotes with '"' and '\\' escaped, so that the command's
// splitting (platform/browser.h) gives the path back whole.
std::string programCommandWord(std::string_view path);

// At most maxBytes bytes of text, never ending inside a UTF-8 sequence (what the user typed is
// stored as UTF-8, and a cut must not leave half a character).
std::string cutUtf8(std::string_view text, int maxBytes);

// A decimal integer the way the dialogs read a field: leading blanks and a sign allowed, reading
// stops at the first other character, no digits give 0. Saturates at the int range.
int readDecimal(std::string_view text);

}  // namespace arv
