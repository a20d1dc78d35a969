/*
 * Carries out the commands that make, change, list and fill project files, and the one that shows
 * or changes the preferences. A command takes its words from args in order, works on a copy in
 * memory and writes the file near the end, so one refused on the way leaves the file as it was.
 * Options act through callbacks holding references to the command's own variables, which must
 * therefore outlive parseOptions. Helpers that can fail set status through fail() and return an
 * empty result; the caller then returns that status as the exit code.
 */
#include "cli/project_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/project_options.h"
#include "platform/secrets.h"
#include "project/extra_preferences.h"
#include "project/folder_owner.h"
#include "project/preferences.h"
#include "project/preferences_file.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/project_summary.h"
#include "project/quick_filter.h"
#include "support/regular_file.h"
#include "support/strings.h"
#include "url/address_parser.h"
#include "url/text_address.h"
#include "url/web_address.h"

namespace arv::cli {

namespace {

// True for a folder or any other kind of file as well. stat follows links, so a link to nothing
// counts as missing.
bool pathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Reads the project or explains why not: a missing file and a file of another kind are told apart.
std::unique_ptr<Project> openProject(const std::string& path, int& status) {
    auto project = createProject();
    // The reason is looked for only after the read has failed, from the plainest down: no such
    // path, then a file that cannot be read, then one that can be read but holds something else.
    if (readProjectFile(path, *project)) return project;
    if (!pathExists(path)) {
        status = fail(ExitFailed, path + ": no such project file");
    } else if (const std::string why = unreadableReason(path); !why.empty()) {
        status = fail(ExitFailed, path + ": cannot be read (" + why + ")");
    } else {
        status = fail(ExitFailed, path + ": not a project file");
    }
    return nullptr;
}

// Returns an exit code, so a command with nothing left to report can end with this call.
int saveProject(const std::string& path, const Project& project) {
    if (!writeProjectFile(path, project)) {
        return fail(ExitFailed, path + ": the project could not be written (the previous file is unchanged)");
    }
    return ExitOk;
}

// Appends by the count fread gives, so zero bytes in the input are kept and do not end the text.
std::string readAll(std::FILE* input) {
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, input)) > 0) text.append(buffer, got);
    return text;
}

// Indexes start at 0, as commandList prints them. A missing or malformed word is a usage error,
// while a well-formed number past the end is a failure of the command: with 3 entries, 0 to 2 pass
// and 3 gives ExitFailed.
std::optional<int> parseIndex(ArgCursor& args, const Project& project, int& status) {
    auto word = args.positional();
    if (!word) {
        status = fail(ExitUsage, "missing entry index");
        return std::nullopt;
    }
    auto index = parseNumber(*word, 0, MaxListElements);
    if (!index) {
        status = fail(ExitUsage, "bad entry index: " + *word);
        return std::nullopt;
    }
    if (*index >= project.Entries.count()) {
        status = fail(ExitFailed, "no entry " + *word + " (the project has " +
                                      std::to_string(project.Entries.count()) + " entries)");
        return std::nullopt;
    }
    return index;
}

// An entry's address as the entry editor accepts it, and short enough to be stored whole.
bool acceptableAddress(const std::string& url) {
    return isWebAddress(url) && static_cast<int>(url.size()) <= EntryTextMax;
}

int refuseAddress(const std::string& url) {
    return fail(ExitFailed, "not a web address (http://..., https://... or www.... with a host): " + url);
}

std::optional<std::string> projectPath(ArgCursor& args, int& status) {
    auto path = args.positional();
    if (!path) status = fail(ExitUsage, "missing project file");
    return path;
}

// The project named by the next word, read; null with status set when the word is missing or the file
// is not a readable project.
std::unique_ptr<Project> openProjectArgument(ArgCursor& args, std::optional<std::string>& path, int& status) {
    path = projectPath(args, status);
    if (!path) return nullptr;
    return openProject(*path, status);
}

}  // namespace

// The result points into groups, so that vector must stay alive and unchanged while the pointers
// are used. Callers keep it in a local variable for this reason; a temporary would leave the
// pointers dangling.
std::vector<const OptionGroup*> pointers(const std::vector<OptionGroup>& groups) {
    std::vector<const OptionGroup*> result;
    for (const OptionGroup& group : groups) result.push_back(&group);
    return result;
}

// The project's options write straight into project as they are parsed, and --force sets the
// caller's flag; both must live until parsing is over.
std::vector<OptionGroup> newCommandOptions(Project& project, bool& force) {
    return {projectOptionGroup(project),
            {"", {switchOption("force", "replace an existing file", [&force] { force = true; })}}};
}

// The callback for --url just stores the text and accepts anything; commandEdit checks the address
// once all options are parsed.
std::vector<OptionGroup> editCommandOptions(EntryOptionState& state, std::optional<std::string>& url) {
    return {{"",
             {valueOption("url", "URL", "the entry's new address",
                          [&url](const std::string& v) {
                              url = v;
                              return true;
                          })}},
            entryOptionGroup(state)};
}

// Collects the settings in command-line order without looking at the keys; commandPrefs checks and
// applies them. The key list in the help text is joined from the fixed names and the extra
// preferences, so a new extra key shows up here by itself.
std::vector<OptionGroup> prefsCommandOptions(std::vector<std::pair<std::string, std::string>>& settings,
                                             bool& readPassword) {
    std::string keys = "browser, min-disk, timeout, retries, connections, user, proxy, use-proxy, about";
    for (const ExtraPreferenceKey& extra : extraPreferenceKeys()) keys += std::string(", ") + extra.Name;
    return {{"",
             {valueOption("set", "KEY=VALUE", "change one preference: " + keys,
                          [&settings](const std::string& v) {
                              // Splits at the first '=', so a value may hold more of them:
                              // "user=a=b" gives the key user and the value "a=b". "user=" passes
                              // with an empty value, while "=x" has no key and is refused.
                              auto equals = v.find('=');
                              if (equals == std::string::npos || equals == 0) return false;
                              settings.emplace_back(v.substr(0, equals), v.substr(equals + 1));
                              return true;
                          }),
              switchOption("password-stdin", "read the preferences password from one line of standard input",
                           [&readPassword] { readPassword = true; })}}};
}

int commandNew(ArgCursor& args, const CommandStreams&) {
    int status = ExitOk;
    auto path = projectPath(args, status);
    if (!path) return status;
    auto project = createNewProjectState();
    (void)takeOwnBaseDirectory(*project, *path);  // --base replaces it
    bool force = false;
    auto groups = newCommandOptions(*project, force);
    if ((status = parseOptions(args, pointers(groups))) != ExitOk) return status;
    // Has to wait for the options, since --force is one of them. Up to here the new project exists
    // only in memory.
    if (!force && pathExists(*path))
        return fail(ExitFailed, *path + ": already exists (use --force to replace it)");
    return saveProject(*path, *project);
}

int commandOptions(ArgCursor& args, const CommandStreams&) {
    int status = ExitOk;
    std::optional<std::string> path;
    auto project = openProjectArgument(args, path, status);
    if (!project) return status;
    // The group is bound to the opened project, which is why the file is read before the options
    // are parsed. A refused option returns before the save.
    OptionGroup group = projectOptionGroup(*project);
    if ((status = parseOptions(args, {&group})) != ExitOk) return status;
    return saveProject(*path, *project);
}

// The address and the options are checked before the project is opened, so a mistyped command
// fails without reading the file. The options are gathered in state first, because the entry they
// belong to is made only after those checks.
int commandAdd(ArgCursor& args, const CommandStreams& streams) {
    int status = ExitOk;
    auto path = projectPath(args, status);
    if (!path) return status;
    auto url = args.positional();
    if (!url) return fail(ExitUsage, "missing address");
    EntryOptionState state;
    OptionGroup group = entryOptionGroup(state);
    if ((status = parseOptions(args, {&group})) != ExitOk) return status;
    if (!acceptableAddress(*url)) return refuseAddress(*url);
    auto project = openProject(*path, status);
    if (!project) return status;
    auto entry = createEntryForAddress(*url);
    if ((status = finishEntry(state, *entry, streams.input)) != ExitOk) return status;
    // A negative result means the list took no entry; the file is then left unwritten.
    if (project->Entries.append(std::move(entry)) < 0)
        return fail(ExitFailed, "the project holds no more entries");
    return saveProject(*path, *project);
}

int commandEdit(ArgCursor& args, const CommandStreams& streams) {
    int status = ExitOk;
    std::optional<std::string> path;
    auto project = openProjectArgument(args, path, status);
    if (!project) return status;
    auto index = parseIndex(args, *project, status);
    if (!index) return status;
    EntryOptionState state;
    std::optional<std::string> newUrl;
    auto groups = editCommandOptions(state, newUrl);
    if ((status = parseOptions(args, pointers(groups))) != ExitOk) return status;
    // The changes go into a copy that takes the original's place once the address and the options
    // have been accepted.
    auto entry = copyEntry(*project->Entries.at(*index));
    if (newUrl) {
        if (!acceptableAddress(*newUrl)) return refuseAddress(*newUrl);
        // Set before finishEntry, so the options are applied to an entry that already has its new
        // address.
        entry->Url = *newUrl;
    }
    if ((status = finishEntry(state, *entry, streams.input)) != ExitOk) return status;
    // The edited entry becomes the project's selected one, and this is saved with it.
    project->SelectedEntry = static_cast<std::int16_t>(*index);
    project->Entries.replaceAt(*index, std::move(entry));
    return saveProject(*path, *project);
}

int commandRemove(ArgCursor& args, const CommandStreams&) {
    int status = ExitOk;
    std::optional<std::string> path;
    auto project = openProjectArgument(args, path, status);
    if (!project) return status;
    auto index = parseIndex(args, *project, status);
    if (!index) return status;
    // This command has no options, so a leftover word is an error, found before the entry is
    // removed.
    if (!args.done()) return fail(ExitUsage, "unexpected argument: " + args.peek());
    project->Entries.removeAt(*index);
    // The selection starts from the removed place, which may no longer exist: after removing entry
    // 2 of three, the count is 2 and index 2 is past the end. That is why it goes through
    // moveIndex, with the new count, before it is stored.
    int selected = *index;
    moveIndex(selected, project->Entries.count(), 2, 0);
    project->SelectedEntry = static_cast<std::int16_t>(selected);
    return saveProject(*path, *project);
}

int commandList(ArgCursor& args, const CommandStreams& streams) {
    int status = ExitOk;
    auto path = projectPath(args, status);
    if (!path) return status;
    if (!args.done()) return fail(ExitUsage, "unexpected argument: " + args.peek());
    auto project = openProject(*path, status);
    if (!project) return status;
    std::fprintf(streams.output, "%s\n\n", projectSummaryText(*project).c_str());
    std::fprintf(streams.output, "%-4s %-8s %-6s %-40s %s\n", "#", "Enabled", "Levels", "URL", "Description");
    // The number in the first column is the index that edit and remove take. Addresses are printed
    // without their password, and one longer than 40 characters is not cut but pushes the
    // description to the right.
    for (int i = 0; i < project->Entries.count(); ++i) {
        const ProjectEntry& entry = *project->Entries.at(i);
        std::fprintf(streams.output, "%-4d %-8s %-6d %-40s %s\n", i, enabledText(entry).c_str(),
                     static_cast<int>(entry.MaxLevel), withoutPassword(entry.Url).c_str(),
                     entry.Description.c_str());
    }
    return ExitOk;
}

// Without a source, or with "-", the text comes from standard input. The project is opened first,
// so a bad project file is reported before any input is read.
int commandScan(ArgCursor& args, const CommandStreams& streams) {
    int status = ExitOk;
    auto path = projectPath(args, status);
    if (!path) return status;
    auto source = args.positional();
    if (!args.done()) return fail(ExitUsage, "unexpected argument: " + args.peek());
    auto project = openProject(*path, status);
    if (!project) return status;
    std::string scanned;
    if (!source || *source == "-") {
        scanned = readAll(streams.input);
    } else {
        const OpenedForReading opened = openRegularFile(*source);
        if (opened.fd < 0) return fail(ExitFailed, *source + ": " + readFailureReason(opened.error));
        // Once fdopen succeeds the stream owns the descriptor, and fclose closes both. When it
        // fails the descriptor still belongs to this function, which has to close it.
        std::FILE* file = ::fdopen(opened.fd, "rb");
        if (!file) {
            ::close(opened.fd);
            return fail(ExitFailed, *source + ": " + std::strerror(errno));
        }
        scanned = readAll(file);
        std::fclose(file);
    }
    // New entries follow the last one, in the order the text gives them; an address met twice, or
    // already in the project, is added once.
    const AddressScan scan =
        addEntriesForAddresses(*project, webAddressesInText(scanned), project->Entries.count());
    // Worded ahead because two outcomes use it. With room for 2 and 5 new addresses, 2 are added
    // and 3 left out: the file is saved and the command ends with ExitStopped. With no room at all
    // nothing is written and it ends with ExitFailed.
    const std::string full = "the project is full: " + std::to_string(scan.added) + " added, " +
                             std::to_string(scan.leftOut) + " left out (a project holds at most " +
                             std::to_string(MaxListElements) + " entries)";
    if (scan.added == 0) {
        // Nothing to write: refused as add refuses a full project.
        if (scan.leftOut > 0) return fail(ExitFailed, full);
        std::fprintf(streams.output, "no new web address found; the project is unchanged\n");
        return ExitOk;
    }
    // Saved before the count is printed, so the output does not claim entries that did not reach
    // the file.
    if ((status = saveProject(*path, *project)) != ExitOk) return status;
    std::fprintf(streams.output, "%d %s added\n", scan.added, scan.added == 1 ? "entry" : "entries");
    // What fitted is kept; the rest stopped at the project's limit, as a crawl stops at one.
    if (scan.leftOut > 0) return fail(ExitStopped, full);
    return ExitOk;
}

// Applies the settings to preferences in memory and saves once at the end, so one bad setting
// drops the others given with it. A run that changes something prints nothing on success; a run
// without changes prints the current values.
int commandPrefs(ArgCursor& args, const CommandStreams& streams) {
    Preferences preferences;
    // The defaults go in first, so a preference that loading does not fill still has a value.
    setDefaultPreferences(preferences);
    loadPreferences(preferences);
    bool changed = false;
    bool readPassword = false;
    std::vector<std::pair<std::string, std::string>> settings;
    auto groups = prefsCommandOptions(settings, readPassword);
    int status = parseOptions(args, pointers(groups));
    if (status != ExitOk) return status;

    // Sets target only when the text is a number from low to high, and otherwise returns false
    // with target untouched.
    auto number = [](int& target, const std::string& v, int low, int high) {
        auto n = parseNumber(v, low, high);
        if (n) target = *n;
        return n.has_value();
    };
    // Settings take effect in the order given, so of timeout=30 and timeout=60 the later one, 60,
    // is kept.
    for (const auto& [key, value] : settings) {
        int n = 0;
        bool ok = true;
        if (key == "browser") {
            ok = static_cast<int>(value.size()) <= PreferencesTextMax;
            if (ok) preferences.BrowserPath = value;
        } else if (key == "min-disk") {
            // 32767 is the most the 16-bit field can hold; the upper limits of the other numeric
            // keys lie well below it. After a bad value the field is given its own value again,
            // and the check after the chain ends the command.
            ok = number(n, value, 0, 32767);
            preferences.MinDiskSpaceMB = static_cast<std::int16_t>(ok ? n : preferences.MinDiskSpaceMB);
        } else if (key == "timeout") {
            ok = number(n, value, 5, 120);
            preferences.TimeOutSeconds = static_cast<std::int16_t>(ok ? n : preferences.TimeOutSeconds);
        } else if (key == "retries") {
            ok = number(n, value, 1, 20);
            preferences.MaxRetries = static_cast<std::int16_t>(ok ? n : preferences.MaxRetries);
        } else if (key == "connections") {
            ok = number(n, value, 1, 100);
            preferences.Connections = static_cast<std::int16_t>(ok ? n : preferences.Connections);
        } else if (key == "user") {
            ok = static_cast<int>(value.size()) <= PreferencesTextMax;
            if (ok) preferences.UserName = value;
        } else if (key == "proxy") {
            // An empty value removes the proxy, address and port together. The use-proxy switch is
            // a separate key and stays as it is.
            if (value.empty()) {
                preferences.ProxyAddress.clear();
                preferences.ProxyPort = 0;
            } else {
                // The last colon marks the port, so an address with colons of its own works:
                // "[::1]:8080" gives "[::1]" and 8080. "host" has no port, "host:0" is out of
                // range and ":80" has no address; all three are refused. Without a colon port is
                // empty, which ends the test before colon is compared or cast.
                auto colon = value.rfind(':');
                auto port = colon == std::string::npos ? std::nullopt
                                                       : parseNumber(value.substr(colon + 1), 1, 32767);
                ok = port.has_value() && colon > 0 && static_cast<int>(colon) <= PreferencesTextMax;
                if (ok) {
                    preferences.ProxyAddress = value.substr(0, colon);
                    preferences.ProxyPort = static_cast<std::int16_t>(*port);
                }
            }
        } else if (key == "use-proxy" || key == "about") {
            ok = number(n, value, 0, 1);
            // Both keys are 0 or 1 in a one-byte field, so one branch serves them and the key
            // picks the field to set.
            if (ok)
                (key == "about" ? preferences.ShowAboutAtStart : preferences.UseProxy) =
                    static_cast<std::uint8_t>(n);
        } else if (extraPreferenceValue(preferences.Extra, key)) {
            ok = setExtraPreference(preferences.Extra, key, value);
        } else {
            std::string known =
                "browser, min-disk, timeout, retries, connections, user, proxy, use-proxy, about";
            for (const ExtraPreferenceKey& extra : extraPreferenceKeys())
                known += std::string(", ") + extra.Name;
            return fail(ExitUsage, "unknown preference: " + key + " (" + known + ")");
        }
        if (!ok) return fail(ExitUsage, "bad value for " + key + ": " + value);
        changed = true;
    }
    if (readPassword) {
        // Read after the settings have been checked, so a bad --set is reported without waiting
        // for a line of input. The password is stored only after canProtectPassword has accepted
        // it.
        auto password = readLine(streams.input);
        if (!password) return fail(ExitFailed, "--password-stdin: no line on standard input");
        if (!canProtectPassword(*password)) return refusePassword();
        preferences.Password = *password;
        changed = true;
    }
    if (changed) {
        if (!savePreferences(preferences)) {
            return fail(ExitFailed, preferencesFilePath() + ": the preferences could not be written");
        }
        return ExitOk;
    }
    // Joined as HOST:PORT, the form that --set proxy= takes; empty when no proxy is set, so that
    // no bare ":0" is shown.
    std::string proxy = preferences.ProxyAddress.empty()
                            ? ""
                            : preferences.ProxyAddress + ":" + std::to_string(preferences.ProxyPort);
    // Of the password only "(set)" or "(not set)" is printed, so the output does not reveal it.
    std::fprintf(streams.output,
                 "browser = %s\nmin-disk = %d\ntimeout = %d\nretries = %d\nconnections = %d\nuser = %s\n"
                 "password = %s\nproxy = %s\nuse-proxy = %d\nabout = %d\nlast-project = %s\n",
                 preferences.BrowserPath.c_str(), preferences.MinDiskSpaceMB, preferences.TimeOutSeconds,
                 preferences.MaxRetries, preferences.Connections, preferences.UserName.c_str(),
                 preferences.Password.empty() ? "(not set)" : "(set)", proxy.c_str(), preferences.UseProxy,
                 preferences.ShowAboutAtStart, preferences.LastProject.c_str());
    // The value pointer is used without a null test, which relies on extraPreferenceValue knowing
    // each name that extraPreferenceKeys lists.
    for (const ExtraPreferenceKey& extra : extraPreferenceKeys()) {
        std::fprintf(streams.output, "%s = %s\n", extra.Name,
                     extraPreferenceValue(preferences.Extra, extra.Name)->c_str());
    }
    return ExitOk;
}

}  // namespace arv::cli
