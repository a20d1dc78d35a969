// The command line's one-step copy: `mirror URL [DIR] [entry options] [run options]` makes a
// project in DIR with URL as its one entry (levels 99, images, same site) and crawls it; on a DIR
// that already holds the mirror of URL it updates the copy. It checks the address and the folder
// before it writes anything. Called by the CLI's main; the crawl itself is crawl_commands'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "cli/crawl_commands.h"
#include "cli/project_commands.h"

namespace arv::cli {

// The folder mirror uses without DIR: the host name in lower case, "-PORT" added when the address
// names a port; nullopt when the host gives no usable folder name ("." or "..").
std::optional<std::string> mirrorFolderName(std::string_view url);

// What a DIR holds, as mirror sees it before writing.
enum class MirrorTarget {
    Fresh,         // no project of ours and no other: a new copy
    Update,        // the mirror of the same address: update it
    OtherProject,  // a project file or crawl table of another project, or ours of another address
    Unwritable,    // not a folder, or a folder (or nearest existing parent) the user cannot write in
};
// projectFile is the project file mirror keeps in directory; otherFile names what makes it
// OtherProject or Unwritable.
MirrorTarget inspectMirrorDirectory(const std::string& directory, const std::string& projectFile,
                                    const std::string& url, std::string& otherFile);

std::vector<OptionGroup> mirrorCommandOptions(EntryOptionState& entry, CrawlCommandOptions& run);

int mirrorCommand(ArgCursor& args, const CommandStreams& streams);

}  // namespace arv::cli
