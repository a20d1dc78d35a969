/*
 * Turns the words after a project or preferences command into changes to an object in memory, then
 * writes that object back to its file. Commands with options bind tables of named setters to local
 * state, and applyOptions runs the setters as it meets the names. A bad word or a failed helper
 * ends the command before the save, so changes made up to then are dropped with the object. Entry
 * options take a longer way: they are queued in EntryOptionState and played back by finishEntry,
 * because the preset has to come first and a new entry does not exist yet while its options are
 * read.
 */
#include "cli/project_commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/secrets.h"
#include "project/preferences.h"
#include "project/preferences_file.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/project_summary.h"
#include "project/quick_filter.h"
#include "support/strings.h"
#include "url/text_address.h"
#include "url/web_address.h"

namespace arv::cli {

namespace {

// Anything stat can reach counts, a directory as well as a file, so commandNew asks for --force in
// both cases.
bool pathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Reads the project or explains why not: a missing file and a file of another kind are told apart.
std::unique_ptr<Project> openProject(const std::string& path, int& status) {
    // status is written on failure alone, so the caller's ExitOk stands when a project comes back.
    // The path is tested after the read has failed, just to choose the wording; both cases answer
    // ExitFailed.
    auto project = createProject();
    if (readProjectFile(path, *project)) return project;
    status =
        fail(ExitFailed, pathExists(path) ? path + ": not a project file" : path + ": no such project file");
    return nullptr;
}

// The error text promises that the previous file is intact, so writeProjectFile must answer false
// without having damaged it. Changing that behaviour means changing this message.
int saveProject(const std::string& path, const Project& project) {
    if (!writeProjectFile(path, project)) {
        return fail(ExitFailed, path + ": the project could not be written (the previous file is unchanged)");
    }
    return ExitOk;
}

// Answers one line without its ending, and nothing when the input ends before the first character.
// An empty line is therefore an empty string, not a missing one. "abc\r\n" gives "abc", and a last
// line without a newline is accepted too.
std::optional<std::string> readLine(std::FILE* input) {
    std::string line;
    // An int, because EOF has to stay distinct from every byte value; in a char, byte 255 could
    // pass for the end of the input.
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(input)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// fread answers 0 at the end and on an error alike, so a read error yields the text collected so
// far. Blocks are appended by their count, which keeps zero bytes inside the text.
std::string readAll(std::FILE* input) {
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, input)) > 0) text.append(buffer, got);
    return text;
}

// For free text such as descriptions and patterns, whose setters accept a value of whatever length
// and pass it through the limit. Values that must be kept whole, such as a user name, are measured
// and refused instead.
std::string cut(std::string_view text, int max) {
    std::string result;
    copyMax(result, text, max);
    return result;
}

// A password that cannot be protected is never stored, not even in the clear.
int refusePassword() {
    return fail(ExitFailed, "password refused: at most " + std::to_string(maxProtectablePasswordLength()) +
                                " characters can be stored");
}

// An option that names a value and a setter; a setter answers false for a bad value.
struct ValueOption {
    std::string name;
    // Runs while later options are still unchecked, so it may change objects in memory but must
    // not write a file.
    std::function<bool(const std::string&)> apply;
};
struct FlagOption {
    std::string name;
    std::function<void()> apply;
};

// Applies every option left in args; a wrong or unknown option is a usage error and nothing has been
// written at that point.
int applyOptions(ArgCursor& args, const std::vector<ValueOption>& values,
                 const std::vector<FlagOption>& flags) {
    // Every pass has to consume a word or return, or the loop would not end: skipOption does it
    // for a flag, takeValue for an option with a value. Setters run at once, so a mistake in the
    // third option leaves the first two applied in memory; the callers return without saving.
    while (!args.done()) {
        if (!args.isOption()) return fail(ExitUsage, "unexpected argument: " + args.peek());
        std::string name = args.optionName();
        bool matched = false;
        for (const auto& flag : flags) {
            if (flag.name == name) {
                // The name matched, but the word itself may still carry a value: "--force=1" is
                // refused here rather than read as plain --force.
                if (args.peek().find('=') != std::string::npos) {
                    return fail(ExitUsage, "--" + name + " takes no value");
                }
                args.skipOption();
                flag.apply();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // Reached when no flag has the name. The first match wins, so a name used in both tables
        // would act as a flag.
        for (const auto& option : values) {
            if (option.name == name) {
                // An absent value and a refused value get different messages, but both are usage
                // errors.
                auto value = args.takeValue();
                if (!value) return fail(ExitUsage, "--" + name + " needs a value");
                if (!option.apply(*value)) return fail(ExitUsage, "bad value for --" + name + ": " + *value);
                matched = true;
                break;
            }
        }
        if (!matched) return fail(ExitUsage, "unknown option: --" + name);
    }
    return ExitOk;
}

// The setters hold a reference to project and write to it directly, so it must outlive both
// tables. Repeated or opposite options take effect in command line order: --email --no-email ends
// with 0.
void addProjectOptions(Project& project, std::vector<ValueOption>& values, std::vector<FlagOption>& flags) {
    values.push_back({"base", [&project](const std::string& v) {
                          // Refused when too long, not shortened: a cut path would name a
                          // different directory.
                          if (v.empty() || static_cast<int>(v.size()) > BaseDirectoryMax) return false;
                          project.BaseDirectory = v;
                          return true;
                      }});
    values.push_back(
        {"mode", [&project](const std::string& v) {
             // A word and its digit lead to the same mode, so "site" and "1" are interchangeable.
             // The map is built on the first call and shared afterwards.
             static const std::map<std::string, StorageMode> modes = {
                 {"single", StorageMode::SingleDirectory},   {"0", StorageMode::SingleDirectory},
                 {"site", StorageMode::SiteDirectory},       {"1", StorageMode::SiteDirectory},
                 {"path", StorageMode::SitePathDirectories}, {"2", StorageMode::SitePathDirectories}};
             auto found = modes.find(v);
             if (found == modes.end()) return false;
             project.Mode = found->second;
             return true;
         }});
    values.push_back({"days", [&project](const std::string& v) {
                          // The upper bound of 100 also makes the cast to 16 bits lossless.
                          auto days = parseNumber(v, 0, 100);
                          if (!days) return false;
                          project.DaysUpdate = static_cast<std::int16_t>(*days);
                          return true;
                      }});
    values.push_back({"description", [&project](const std::string& v) {
                          project.Description = cut(v, ProjectDescriptionMax);
                          return true;
                      }});
    flags.push_back({"email", [&project] { project.ExtractEmail = 1; }});
    flags.push_back({"no-email", [&project] { project.ExtractEmail = 0; }});
    flags.push_back({"remove-unused", [&project] { project.RemoveUnused = 1; }});
    flags.push_back({"keep-unused", [&project] { project.RemoveUnused = 0; }});
}

// Entry options. The preset is applied first, whatever its place on the command line, so that the
// other options refine it as they do in the entry editor.
struct EntryOptionState {
    // One slot, not a queue: when the option is repeated, the last preset replaces the earlier
    // one.
    std::optional<QuickFilter> preset;
    // Kept in command line order, so of two options that set the same field the later one wins.
    std::vector<std::function<void(ProjectEntry&)>> changes;
    // Just a request. The line is read in finishEntry, after the options have been checked, so a
    // usage error consumes no input.
    bool readPassword = false;
};

void addEntryOptions(EntryOptionState& state, std::vector<ValueOption>& values,
                     std::vector<FlagOption>& flags) {
    // Two stages meet here. The outer setter runs during applyOptions and checks the value; the
    // inner function is queued and runs later on the entry. Inner functions copy what they need,
    // because the option's text is gone by then, while state is held by reference and must stay in
    // place until finishEntry is done.
    auto change = [&state](std::function<void(ProjectEntry&)> f) { state.changes.push_back(std::move(f)); };
    values.push_back({"description", [change](const std::string& v) {
                          change([v](ProjectEntry& e) { e.Description = cut(v, EntryTextMax); });
                          return true;
                      }});
    values.push_back({"levels", [change](const std::string& v) {
                          // The range is checked now so that a bad number is a usage error; 99
                          // fits the entry's single byte.
                          auto levels = parseNumber(v, 1, 99);
                          if (!levels) return false;
                          change(
                              [n = *levels](ProjectEntry& e) { e.MaxLevel = static_cast<std::uint8_t>(n); });
                          return true;
                      }});
    values.push_back({"preset", [&state](const std::string& v) {
                          // An unknown name leaves the slot empty and answers false, which ends
                          // the command, so finishEntry never mistakes it for a command without a
                          // preset.
                          state.preset = parseQuickFilter(v);
                          return state.preset.has_value();
                      }});
    values.push_back({"include", [change](const std::string& v) {
                          change([v](ProjectEntry& e) { e.IncludePatterns = cut(v, EntryTextMax); });
                          return true;
                      }});
    values.push_back({"exclude", [change](const std::string& v) {
                          change([v](ProjectEntry& e) { e.ExcludePatterns = cut(v, EntryTextMax); });
                          return true;
                      }});
    values.push_back({"user", [change](const std::string& v) {
                          // Tested before queuing, since a shortened user name would be a
                          // different user.
                          if (static_cast<int>(v.size()) > EntryTextMax) return false;
                          change([v](ProjectEntry& e) { e.UserName = v; });
                          return true;
                      }});
    flags.push_back({"password-stdin", [&state] { state.readPassword = true; }});
    // The entry's byte says whether robots.txt is ignored: --robots clears it.
    flags.push_back({"robots", [change] { change([](ProjectEntry& e) { e.IgnoreRobots = 0; }); }});
    flags.push_back({"no-robots", [change] { change([](ProjectEntry& e) { e.IgnoreRobots = 1; }); }});

    using Field = std::uint8_t ProjectEntry::*;
    // One row here makes two flags, one that sets the field to 1 and one that sets it to 0. Fields
    // with the opposite sense, IgnoreRobots and NoRequisites, are handled by hand and must stay
    // out of this table.
    const std::vector<std::pair<std::string, Field>> switches = {
        {"external", &ProjectEntry::ExternalLinks}, {"same-dir", &ProjectEntry::SameDirectory},
        {"images", &ProjectEntry::IncludeImages},   {"audio", &ProjectEntry::IncludeAudio},
        {"video", &ProjectEntry::IncludeVideo},     {"java", &ProjectEntry::IncludeJava},
        {"activex", &ProjectEntry::IncludeActiveX}, {"plugins", &ProjectEntry::IncludePlugins},
        {"other", &ProjectEntry::IncludeOther},     {"enabled", &ProjectEntry::Enabled}};
    for (const auto& [name, field] : switches) {
        // The member pointer is copied into both lambdas, as the table is a local that ends with
        // this function. The row "images" yields --images for 1 and --no-images for 0; "enabled"
        // alone has an opposite of its own, --disabled.
        flags.push_back({name, [change, f = field] { change([f](ProjectEntry& e) { e.*f = 1; }); }});
        std::string off = name == "enabled" ? "disabled" : "no-" + name;
        flags.push_back({off, [change, f = field] { change([f](ProjectEntry& e) { e.*f = 0; }); }});
    }
    // Stored the other way round, so that 0 (every older file) means on.
    flags.push_back({"requisites", [change] { change([](ProjectEntry& e) { e.NoRequisites = 0; }); }});
    flags.push_back({"no-requisites", [change] { change([](ProjectEntry& e) { e.NoRequisites = 1; }); }});
}

// Applies the collected entry options; reads the password when asked. Answers an exit status.
int finishEntry(EntryOptionState& state, ProjectEntry& entry, std::FILE* input) {
    // With "--no-images --preset NAME" the preset is applied first and the queued change then sets
    // IncludeImages to 0, although it was typed earlier. Swapping these two steps would let the
    // preset overwrite explicit options.
    if (state.preset) applyQuickFilter(entry, *state.preset);
    for (auto& change : state.changes) change(entry);
    if (state.readPassword) {
        // Comes last, and the length check precedes the assignment. On failure the entry has
        // already taken the other changes, so callers must discard it, as they do by returning.
        auto password = readLine(input);
        if (!password) return fail(ExitFailed, "--password-stdin: no line on standard input");
        if (!canProtectPassword(*password)) return refusePassword();
        entry.Password = *password;
    }
    return ExitOk;
}

// Indexes count from 0, as commandList prints them. A missing or malformed number is a usage
// error; a well-formed one beyond the list is a failure, because that depends on the project and
// not on how the command was typed.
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
    // With 3 entries, 0 to 2 pass and 3 is refused. An empty project refuses every index, so
    // callers may use the result without testing it again.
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

// Leaves status alone on success, so callers set it to ExitOk beforehand.
std::optional<std::string> projectPath(ArgCursor& args, int& status) {
    auto path = args.positional();
    if (!path) status = fail(ExitUsage, "missing project file");
    return path;
}

// The project named by the next word, read; null with status set when the word is missing or the file
// is not a readable project.
std::unique_ptr<Project> openProjectArgument(ArgCursor& args, std::optional<std::string>& path, int& status) {
    // The path is handed back as well as the project, because the command needs it again to save.
    path = projectPath(args, status);
    if (!path) return nullptr;
    return openProject(*path, status);
}

}  // namespace

// Starts from createNewProjectState, unlike openProject, which fills the result of createProject
// from a file.
int commandNew(ArgCursor& args, const CommandStreams&) {
    int status = ExitOk;
    auto path = projectPath(args, status);
    if (!path) return status;
    auto project = createNewProjectState();
    bool force = false;
    std::vector<ValueOption> values;
    std::vector<FlagOption> flags{{"force", [&force] { force = true; }}};
    addProjectOptions(*project, values, flags);
    if ((status = applyOptions(args, values, flags)) != ExitOk) return status;
    // Tested after the options, because --force may stand anywhere among them, and before the
    // save, which would replace the file.
    if (!force && pathExists(*path))
        return fail(ExitFailed, *path + ": already exists (use --force to replace it)");
    return saveProject(*path, *project);
}

// Without options the project is still read and written back unchanged in its settings.
int commandOptions(ArgCursor& args, const CommandStreams&) {
    int status = ExitOk;
    std::optional<std::string> path;
    auto project = openProjectArgument(args, path, status);
    if (!project) return status;
    std::vector<ValueOption> values;
    std::vector<FlagOption> flags;
    addProjectOptions(*project, values, flags);
    if ((status = applyOptions(args, values, flags)) != ExitOk) return status;
    return saveProject(*path, *project);
}

// Options and address are checked before the project is opened, so a mistyped command is reported
// even when the file is missing. The password is read later still, once the project is known to be
// readable.
int commandAdd(ArgCursor& args, const CommandStreams& streams) {
    int status = ExitOk;
    auto path = projectPath(args, status);
    if (!path) return status;
    auto url = args.positional();
    if (!url) return fail(ExitUsage, "missing address");
    EntryOptionState state;
    std::vector<ValueOption> values;
    std::vector<FlagOption> flags;
    addEntryOptions(state, values, flags);
    if ((status = applyOptions(args, values, flags)) != ExitOk) return status;
    if (!acceptableAddress(*url)) return refuseAddress(*url);
    auto project = openProject(*path, status);
    if (!project) return status;
    auto entry = createEntryForAddress(*url);
    if ((status = finishEntry(state, *entry, streams.input)) != ExitOk) return status;
    // A negative answer means that the entry was not taken. Returning here leaves the file as it
    // was.
    if (project->Entries.append(std::move(entry)) < 0)
        return fail(ExitFailed, "the project holds no more entries");
    return saveProject(*path, *project);
}

// The index follows the project path and is checked against the loaded list, so the project has to
// be opened before the options are read, the reverse of commandAdd.
int commandEdit(ArgCursor& args, const CommandStreams& streams) {
    int status = ExitOk;
    std::optional<std::string> path;
    auto project = openProjectArgument(args, path, status);
    if (!project) return status;
    auto index = parseIndex(args, *project, status);
    if (!index) return status;
    EntryOptionState state;
    std::vector<ValueOption> values;
    std::vector<FlagOption> flags;
    std::optional<std::string> newUrl;
    // Held back instead of being written at once, since the address is checked after all options
    // are known to be well formed.
    values.push_back({"url", [&newUrl](const std::string& v) {
                          newUrl = v;
                          return true;
                      }});
    addEntryOptions(state, values, flags);
    if ((status = applyOptions(args, values, flags)) != ExitOk) return status;
    // Works on a copy, so a refused address or password leaves the entry in the list untouched;
    // replaceAt puts the finished copy in its place.
    auto entry = copyEntry(*project->Entries.at(*index));
    if (newUrl) {
        if (!acceptableAddress(*newUrl)) return refuseAddress(*newUrl);
        entry->Url = *newUrl;
    }
    if ((status = finishEntry(state, *entry, streams.input)) != ExitOk) return status;
    // The edited entry becomes the selected one, and this is saved with the project.
    project->SelectedEntry = static_cast<std::int16_t>(*index);
    project->Entries.replaceAt(*index, std::move(entry));
    return saveProject(*path, *project);
}

// Takes no options, so a word left after the index is refused before the entry is removed.
int commandRemove(ArgCursor& args, const CommandStreams&) {
    int status = ExitOk;
    std::optional<std::string> path;
    auto project = openProjectArgument(args, path, status);
    if (!project) return status;
    auto index = parseIndex(args, *project, status);
    if (!index) return status;
    if (!args.done()) return fail(ExitUsage, "unexpected argument: " + args.peek());
    project->Entries.removeAt(*index);
    // Begins at the removed position, and moveIndex is given the count after the removal. Calling
    // it before removeAt would measure the selection against a list that still has the old entry.
    int selected = *index;
    moveIndex(selected, project->Entries.count(), 2, 0);
    project->SelectedEntry = static_cast<std::int16_t>(selected);
    return saveProject(*path, *project);
}

// Reads the project and never saves it.
int commandList(ArgCursor& args, const CommandStreams& streams) {
    int status = ExitOk;
    auto path = projectPath(args, status);
    if (!path) return status;
    if (!args.done()) return fail(ExitUsage, "unexpected argument: " + args.peek());
    auto project = openProject(*path, status);
    if (!project) return status;
    std::fprintf(streams.output, "%s\n\n", projectSummaryText(*project).c_str());
    std::fprintf(streams.output, "%-4s %-8s %-6s %-40s %s\n", "#", "Enabled", "Levels", "URL", "Description");
    // The first column is the index that edit and remove expect, and it shifts for later entries
    // after a removal. Widths are minimums: an address longer than 40 characters is printed whole
    // and pushes its description to the right.
    for (int i = 0; i < project->Entries.count(); ++i) {
        const ProjectEntry& entry = *project->Entries.at(i);
        std::fprintf(streams.output, "%-4d %-8s %-6d %-40s %s\n", i, enabledText(entry).c_str(),
                     static_cast<int>(entry.MaxLevel), entry.Url.c_str(), entry.Description.c_str());
    }
    return ExitOk;
}

// The source may be left out. An option in its place is not taken as a file name; it remains in
// args and is refused as unexpected.
int commandScan(ArgCursor& args, const CommandStreams& streams) {
    int status = ExitOk;
    auto path = projectPath(args, status);
    if (!path) return status;
    auto source = args.positional();
    if (!args.done()) return fail(ExitUsage, "unexpected argument: " + args.peek());
    auto project = openProject(*path, status);
    if (!project) return status;
    std::string scanned;
    // No source and "-" both mean the input stream; another word is opened as a file, in binary
    // mode so that its bytes arrive unchanged.
    if (!source || *source == "-") {
        scanned = readAll(streams.input);
    } else {
        std::FILE* file = std::fopen(source->c_str(), "rb");
        if (!file) return fail(ExitFailed, *source + ": " + std::strerror(errno));
        scanned = readAll(file);
        std::fclose(file);
    }
    // New entries follow the last one, in the order the text gives them; an address met twice, or
    // already in the project, is added once.
    int added = 0;
    for (const std::string& address : webAddressesInText(scanned)) {
        // The lookup sees entries appended earlier in this loop, which is what catches repeats
        // within the text. For a text with A, B, A and a project that holds B, the first A is
        // added, B and the second A are skipped, and the count is 1.
        if (findEntryByUrl(*project, address) >= 0) continue;
        // A full list ends the scan without an error: the entries added so far are kept and saved,
        // whereas commandAdd reports failure.
        if (project->Entries.append(createEntryForAddress(address)) < 0) break;
        ++added;
    }
    // Returns before the save, so the file is not rewritten for nothing.
    if (added == 0) {
        std::fprintf(streams.output, "no new web address found; the project is unchanged\n");
        return ExitOk;
    }
    if ((status = saveProject(*path, *project)) != ExitOk) return status;
    std::fprintf(streams.output, "%d %s added\n", added, added == 1 ? "entry" : "entries");
    return ExitOk;
}

// Changes the preferences when given --set or --password-stdin, otherwise prints them. All
// settings go into a local object, so one bad setting among several leaves the stored preferences
// as they were.
int commandPrefs(ArgCursor& args, const CommandStreams& streams) {
    Preferences preferences;
    // Defaults go in first, so a value that loadPreferences leaves alone still has a sensible
    // content.
    setDefaultPreferences(preferences);
    loadPreferences(preferences);
    bool changed = false;
    bool readPassword = false;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<ValueOption> values{{"set", [&settings](const std::string& v) {
                                         // Splits at the first '=', so the value may contain more
                                         // of them. "proxy=" is accepted with an empty value,
                                         // which clears the proxy; "=x" has no key and is refused.
                                         auto equals = v.find('=');
                                         if (equals == std::string::npos || equals == 0) return false;
                                         settings.emplace_back(v.substr(0, equals), v.substr(equals + 1));
                                         return true;
                                     }}};
    std::vector<FlagOption> flags{{"password-stdin", [&readPassword] { readPassword = true; }}};
    int status = applyOptions(args, values, flags);
    if (status != ExitOk) return status;

    // Writes target when the number is in range and leaves it alone otherwise, answering which of
    // the two happened.
    auto number = [](int& target, const std::string& v, int low, int high) {
        auto n = parseNumber(v, low, high);
        if (n) target = *n;
        return n.has_value();
    };
    // Collected pairs are applied in order, so a key given twice ends with its later value.
    for (const auto& [key, value] : settings) {
        int n = 0;
        bool ok = true;
        if (key == "browser") {
            ok = static_cast<int>(value.size()) <= PreferencesTextMax;
            if (ok) preferences.BrowserPath = value;
        } else if (key == "min-disk") {
            // On a bad number n is still 0, so the assignment below puts the old value back
            // instead of storing that 0. The limit 32767 is the largest value of the 16-bit field.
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
            if (value.empty()) {
                preferences.ProxyAddress.clear();
                preferences.ProxyPort = 0;
            } else {
                // The last colon separates the port, so the address may contain colons itself.
                // "proxy.local:8080" splits at position 11 into "proxy.local" and 8080; ":8080"
                // has no address and is refused, as is a value without a port.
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
            // Both keys take 0 or 1. The conditional below picks the field that is assigned, which
            // works because the two fields have the same type.
            ok = number(n, value, 0, 1);
            if (ok)
                (key == "about" ? preferences.ShowAboutAtStart : preferences.UseProxy) =
                    static_cast<std::uint8_t>(n);
        } else if (extraPreferenceValue(preferences.Extra, key)) {
            // The lookup in the condition serves as the test for a known key. It comes after the
            // built-in names, so an extra key of the same name would never be reached.
            ok = setExtraPreference(preferences.Extra, key, value);
        } else {
            std::string known =
                "browser, min-disk, timeout, retries, connections, user, proxy, use-proxy, about";
            // The names come from the same table that the listing uses, so a new extra preference
            // appears in this message without a change here.
            for (const ExtraPreferenceKey& extra : extraPreferenceKeys())
                known += std::string(", ") + extra.Name;
            return fail(ExitUsage, "unknown preference: " + key + " (" + known + ")");
        }
        if (!ok) return fail(ExitUsage, "bad value for " + key + ": " + value);
        changed = true;
    }
    if (readPassword) {
        auto password = readLine(streams.input);
        if (!password) return fail(ExitFailed, "--password-stdin: no line on standard input");
        if (!canProtectPassword(*password)) return refusePassword();
        preferences.Password = *password;
        changed = true;
    }
    // A successful change prints nothing; the listing below is for a call without settings.
    if (changed) {
        if (!savePreferences(preferences)) {
            return fail(ExitFailed, preferencesFilePath() + ": the preferences could not be written");
        }
        return ExitOk;
    }
    // Printed in the address:port form that --set proxy accepts, and left empty without an
    // address, so no stray ":0" appears. Of the password, the listing tells just whether one is
    // set.
    std::string proxy = preferences.ProxyAddress.empty()
                            ? ""
                            : preferences.ProxyAddress + ":" + std::to_string(preferences.ProxyPort);
    std::fprintf(streams.output,
                 "browser = %s\nmin-disk = %d\ntimeout = %d\nretries = %d\nconnections = %d\nuser = %s\n"
                 "password = %s\nproxy = %s\nuse-proxy = %d\nabout = %d\nlast-project = %s\n",
                 preferences.BrowserPath.c_str(), preferences.MinDiskSpaceMB, preferences.TimeOutSeconds,
                 preferences.MaxRetries, preferences.Connections, preferences.UserName.c_str(),
                 preferences.Password.empty() ? "(not set)" : "(set)", proxy.c_str(), preferences.UseProxy,
                 preferences.ShowAboutAtStart, preferences.LastProject.c_str());
    for (const ExtraPreferenceKey& extra : extraPreferenceKeys()) {
        std::fprintf(streams.output, "%s = %s\n", extra.Name,
                     extraPreferenceValue(preferences.Extra, extra.Name)->c_str());
    }
    return ExitOk;
}

}  // namespace arv::cli
