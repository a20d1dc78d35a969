#include "cli/mirror_command.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cli/project_options.h"
#include "crawl/store/link_table.h"
#include "project/project.h"
#include "project/project_file.h"
#include "support/paths.h"
#include "support/regular_file.h"
#include "url/address_parser.h"
#include "url/local_directory.h"
#include "url/web_address.h"

namespace arv::cli {

namespace {

// Changes ASCII letters only and ignores the locale; bytes of a UTF-8 name pass through as they
// are.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool endsWith(std::string_view text, std::string_view tail) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An absolute path without "." segments, doubled or trailing "/": the base directory the project
// stores, so that the copy can be found whatever the current directory of a later run.
std::optional<std::string> absoluteDirectory(const std::string& directory) {
    std::string path = directory;
    // An empty or relative path is taken from the current directory. When getcwd fails, errno is
    // left for mirrorCommand's message.
    if (path.empty() || path[0] != '/') {
        char buffer[PATH_MAX];
        if (!getcwd(buffer, sizeof buffer)) return std::nullopt;
        path = joinPath(buffer, path);
    }
    std::string result;
    std::size_t start = 0;
    // Empty and "." segments are dropped, so "/srv//a/./b/" becomes "/srv/a/b". A ".." segment is
    // copied as it stands. With a trailing slash, start equals the size once, which yields an
    // empty segment and ends the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string_view segment(path.data() + start, slash - start);
        if (!segment.empty() && segment != ".") {
            result += '/';
            result += segment;
        }
        start = slash + 1;
    }
    // Nothing is left when the path held only slashes and dots, which means the root.
    return result.empty() ? "/" : result;
}

// Creating a file in a folder needs both write and search permission on it.
bool isDirectoryWritable(const std::string& path) { return access(path.c_str(), W_OK | X_OK) == 0; }

// The nearest existing folder at or above path; empty when none is (not even "/").
std::string nearestExisting(std::string path) {
    while (!path.empty()) {
        if (fileExists(path)) return path;
        std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return {};
        // Steps from "/srv/a" to "/srv", then "/", then the empty string. The root needs its own
        // case: cutting "/srv" at slash 0 would skip it, and cutting "/" must end the loop.
        path = slash == 0 ? (path == "/" ? "" : "/") : path.substr(0, slash);
    }
    return {};
}

// A copy made in one step is complete: every kind of file the site links (documents, archives,
// sound and video among them) within the start page's folder and below, and what its pages need
// from anywhere. --no-video and the others narrow it, --no-same-dir widens it to the site.
void takeEveryFileKind(ProjectEntry& entry) {
    entry.IncludeImages = 1;
    entry.IncludeAudio = 1;
    entry.IncludeVideo = 1;
    entry.IncludeJava = 1;
    entry.IncludeActiveX = 1;
    entry.IncludePlugins = 1;
    entry.IncludeOther = 1;
    entry.ExternalLinks = 0;
    entry.SameDirectory = 1;
    entry.NoRequisites = 0;
}

// The scope of the copy, as the summary states it.
std::string scopeLine(const ProjectEntry& entry) {
    std::string where = entry.SameDirectory ? "the start page's folder and below" : "the whole site";
    if (entry.ExternalLinks) where += " and the sites it links to";
    if (entry.NoRequisites == 0) where += ", with what its pages need from anywhere";
    return "Its scope:      " + where + "\n";
}

}  // namespace

std::optional<std::string> mirrorFolderName(std::string_view url) {
    // The host as it is fetched (no userinfo, an international name in punycode), named by the
    // one folder rule of the copy's host folders ("[::1]" is "[--1]").
    const AddressParse parsed = parseWebAddress(url);
    if (!parsed.ok) return std::nullopt;
    const std::string address = parsed.unchanged ? std::string(url) : parsed.address;
    WebAddressParts parts;
    if (!splitWebAddress(address, parts) || parts.host.empty()) return std::nullopt;
    std::string name;
    int port = -1;
    splitHostPort(parts.host, &name, &port);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    siteDirectory(address, name);
    name = lowerCase(name);
    if (port >= 0) name += "-" + std::to_string(port);
    return name;
}

MirrorTarget inspectMirrorDirectory(const std::string& directory, const std::string& projectFile,
                                    const std::string& url, std::string& otherFile) {
    // Also true when the path is a plain file. nearestExisting then returns that file, the folder
    // test fails, and the answer is Unwritable with the file named in otherFile.
    if (!directoryExists(directory)) {
        std::string existing = nearestExisting(directory);
        otherFile = existing.empty() ? directory : existing;
        if (existing.empty() || !directoryExists(existing) || !isDirectoryWritable(existing)) {
            return MirrorTarget::Unwritable;
        }
        return MirrorTarget::Fresh;
    }
    otherFile = directory;
    if (!isDirectoryWritable(directory)) return MirrorTarget::Unwritable;
    std::string stem = projectFileStem(projectFile);
    DIR* listing = opendir(directory.c_str());
    if (!listing) return MirrorTarget::Unwritable;
    // A project file or a crawl table of another name belongs to another project that stores its
    // copy here; a second project in the same folder would mix up both copies.
    MirrorTarget target = MirrorTarget::Fresh;
    // The first foreign file settles it. With the stem "example.org", both example.org.krv and
    // example.org.b3 are passed over, while other.b3 makes the folder another project's. The loop
    // breaks instead of returning so that the listing is closed below.
    while (dirent* item = readdir(listing)) {
        std::string name = item->d_name;
        bool projectish = endsWith(name, ".krv") || endsWith(name, ".b3");
        if (!projectish || name == stem + ".krv" || name == stem + ".b3") continue;
        otherFile = joinPath(directory, name);
        target = MirrorTarget::OtherProject;
        break;
    }
    closedir(listing);
    // Without a project file of our own name the folder counts as Fresh, even if it holds
    // unrelated files or a crawl table with our stem.
    if (target != MirrorTarget::Fresh || !fileExists(projectFile)) return target;
    otherFile = projectFile;
    auto project = createProject();
    // A file that cannot be read as a project is treated as someone else's, so it is never
    // overwritten.
    if (!readProjectFile(projectFile, *project)) return MirrorTarget::OtherProject;
    // Only a project whose single entry is this address qualifies; one with more entries was
    // extended by other means and is left alone.
    if (project->Entries.count() != 1 || findEntryByUrl(*project, url) != 0)
        return MirrorTarget::OtherProject;
    return MirrorTarget::Update;
}

std::vector<OptionGroup> mirrorCommandOptions(EntryOptionState& entry, CrawlCommandOptions& run) {
    return {entryOptionGroup(entry), runOptionGroup(run, false)};
}

int mirrorCommand(ArgCursor& args, const CommandStreams& streams) {
    EntryOptionState entryOptions;
    CrawlCommandOptions runOptions;
    std::vector<std::string> words;
    auto groups = mirrorCommandOptions(entryOptions, runOptions);
    int status = parseOptions(args, pointers(groups), [&words](const std::string& word) {
        if (words.size() == 2) return false;
        words.push_back(word);
        return true;
    });
    if (status != ExitOk) return status;
    if (words.empty()) return fail(ExitUsage, "missing address (mirror URL [DIR])");
    const std::string& url = words[0];
    if (!isWebAddress(url) || static_cast<int>(url.size()) > EntryTextMax) {
        return fail(ExitFailed,
                    "not a web address (http://HOST/..., https://HOST/... or www.HOST...): " + url);
    }
    auto folder = mirrorFolderName(url);
    if (!folder) return fail(ExitFailed, "no folder name in the address's host: " + url + " (give a DIR)");
    auto directory = absoluteDirectory(words.size() > 1 ? words[1] : *folder);
    if (!directory)
        return fail(ExitFailed, std::string("the current folder is unknown: ") + std::strerror(errno));
    if (static_cast<int>(directory->size()) > BaseDirectoryMax) {
        return fail(ExitFailed, *directory + ": the folder's path is too long (at most " +
                                    std::to_string(BaseDirectoryMax) + " characters)");
    }
    std::string projectFile = joinPath(*directory, *folder + ".krv");

    // A FIFO or a device at the project's name would otherwise pass for another project's file.
    if (fileExists(projectFile)) {
        if (const std::string why = unreadableReason(projectFile); !why.empty())
            return fail(ExitFailed, projectFile + ": cannot be read (" + why + ")");
    }
    std::string reason;
    MirrorTarget target = inspectMirrorDirectory(*directory, projectFile, url, reason);
    if (target == MirrorTarget::Unwritable) {
        return fail(ExitFailed,
                    *directory + ": cannot write there (" + reason + " is not a folder you can write in)");
    }
    if (target == MirrorTarget::OtherProject) {
        return fail(ExitFailed,
                    *directory + " holds another project (" + reason + "); choose another folder");
    }

    std::unique_ptr<Project> project = createProject();
    bool save = true;
    if (target == MirrorTarget::Update) {
        if (!readProjectFile(projectFile, *project))
            return fail(ExitFailed, projectFile + ": not a project file");
        // A moved folder still updates the copy it holds.
        save = entryOptions.any() || project->BaseDirectory != *directory;
        project->BaseDirectory = *directory;
        auto entry = copyEntry(*project->Entries.at(0));
        if ((status = finishEntry(entryOptions, *entry, streams.input)) != ExitOk) return status;
        project->Entries.replaceAt(0, std::move(entry));
    } else {
        project->BaseDirectory = *directory;
        // The copy keeps the site's own folders, as users of a one-line copy expect.
        project->Mode = StorageMode::SitePathDirectories;
        // Every run looks at every page again: that is what running mirror again is for.
        project->DaysUpdate = 0;
        auto entry = createEntryForAddress(url);
        entry->MaxLevel = 99;
        takeEveryFileKind(*entry);
        if ((status = finishEntry(entryOptions, *entry, streams.input)) != ExitOk) return status;
        project->Entries.append(std::move(entry));
        if (createDirectories(*directory) != 0) {
            return fail(ExitFailed, *directory + ": the folder could not be made: " + std::strerror(errno));
        }
    }
    if (save && !writeProjectFile(projectFile, *project)) {
        return fail(ExitFailed, projectFile + ": the project could not be written");
    }

    runOptions.projectFile = projectFile;
    status =
        runCrawlCommand(runOptions, target == MirrorTarget::Update ? CrawlMode::Update : CrawlMode::Rebuild);
    if (status == ExitFailed) return status;
    std::fprintf(streams.output, "The copy:       %s\nIts index page: %s\n%s", directory->c_str(),
                 joinPath(*directory, *folder + ".htm").c_str(), scopeLine(*project->Entries.at(0)).c_str());
    return status;
}

}  // namespace arv::cli
