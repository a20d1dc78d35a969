// Which project a folder of stored copies belongs to. Two projects storing into one folder would
// overwrite each other's pages and read each other's tables, so the first project that crawls a
// folder marks it: a file ".arvenstow-owner" in the folder holding the project file's absolute path.
// A folder without the mark (a copy made before marks existed, or a new folder) is adopted by the
// first project that claims it. Also the default folder of a new project, a folder of its own.
// Called by the crawl before it stores anything, and by both front ends for new projects.
#pragma once

#include <string>
#include <string_view>

namespace arv {

struct Project;

// The mark's file name inside a base folder.
inline constexpr std::string_view FolderOwnerFileName = ".arvenstow-owner";

enum class FolderClaim {
    Ours,     // the mark names this project
    Adopted,  // there was no mark; the folder is now marked for this project
    Other,    // the mark names another project: nothing may be stored here
    Failed,   // the mark could not be read or written (errno kept)
};

struct FolderOwnership {
    FolderClaim claim = FolderClaim::Failed;
    std::string owner;     // the project file the mark names (Ours, Other)
    std::string markPath;  // the mark's path
};

// Claims baseDirectory (an existing folder) for the project file. The project is named by its
// absolute path; a mark naming another path that is the same file (a link, another spelling)
// counts as this project's.
FolderOwnership claimFolder(const std::string& baseDirectory, const std::string& projectFilePath);

// The default folder of a project saved as projectFilePath: the default base directory joined with
// the file's name without its extension (~/Arvenstow/NAME).
std::string ownBaseDirectory(std::string_view projectFilePath);

// A project whose base directory is empty or the shared default one takes its own folder
// (ownBaseDirectory); any other base directory is the user's choice and stays. Answers whether it
// changed.
bool takeOwnBaseDirectory(Project& project, std::string_view projectFilePath);

}  // namespace arv
