#include "cli/project_options.h"

#include <map>

#include "cli/budget_options.h"
#include "cli/render_options.h"
#include "crawl/reports/crawl_texts.h"
#include "html/login_form.h"
#include "http/request.h"
#include "platform/secrets.h"
#include "project/quick_filter.h"
#include "support/strings.h"

namespace arv::cli {

// Nothing is answered only when the input ends before a first character, so finishEntry can tell a
// missing line from an empty one. One trailing '\r' is dropped, which makes "abc\r\n" and "abc\n"
// equal.
std::optional<std::string> readLine(std::FILE* input) {
    std::string line;
    // Holds fgetc's full int result, so that byte 255 is not taken for EOF.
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

// Used where an overlong text is no error: the setters that call it answer true whatever the
// length.
std::string cut(std::string_view text, int max) {
    std::string result;
    copyMax(result, text, max);
    return result;
}

namespace {

// The login's fields as given ("user=alice&pass=..."): each value must be storable protected.
OptionError takeLoginData(const std::string& data, ProjectEntry& entry, std::string_view option) {
    const std::optional<std::vector<FormPair>> fields = parseFormData(data);
    if (!fields || fields->empty()) return std::string(option) + ": " + text(TextLoginFieldsForm);
    for (const FormPair& field : *fields)
        if (!canProtectPassword(field.second))
            return std::string(option) + ": " +
                   formatText(TextLoginValueTooLong, static_cast<int>(maxProtectablePasswordLength()));
    entry.LoginFields = *fields;
    return {};
}

}  // namespace

// Answers ExitFailed, not a usage error, as the command line itself was well formed. finishEntry
// calls it before the password reaches the entry.
int refusePassword() {
    return fail(ExitFailed, "password refused: at most " + std::to_string(maxProtectablePasswordLength()) +
                                " characters can be stored");
}

OptionGroup projectOptionGroup(Project& project) {
    OptionGroup group{"project options", {}};
    auto& o = group.options;
    o.push_back(valueOption("base", "DIR", "where the copy is stored", [&project](const std::string& v) {
        if (v.empty() || static_cast<int>(v.size()) > BaseDirectoryMax) return false;
        project.BaseDirectory = v;
        return true;
    }));
    o.push_back(valueOption(
        "mode", "MODE", "the copy's folders: one for everything, one per site, or one per site and path",
        [&project](const std::string& v) {
            static const std::map<std::string, StorageMode> modes = {
                {"single", StorageMode::SingleDirectory},   {"0", StorageMode::SingleDirectory},
                {"site", StorageMode::SiteDirectory},       {"1", StorageMode::SiteDirectory},
                {"path", StorageMode::SitePathDirectories}, {"2", StorageMode::SitePathDirectories}};
            auto found = modes.find(v);
            if (found == modes.end()) return false;
            project.Mode = found->second;
            return true;
        },
        {"single", "site", "path"}));
    o.push_back(valueOption("days", "N", "an update fetches again what is older than N days (0-100)",
                            [&project](const std::string& v) {
                                auto days = parseNumber(v, 0, 100);
                                if (!days) return false;
                                project.DaysUpdate = static_cast<std::int16_t>(*days);
                                return true;
                            }));
    o.push_back(
        valueOption("description", "TEXT", "the project's description", [&project](const std::string& v) {
            project.Description = cut(v, ProjectDescriptionMax);
            return true;
        }));
    o.push_back(switchOption("email", "collect the e-mail addresses the pages hold (or not)",
                             [&project] { project.ExtractEmail = 1; }));
    o.push_back(switchOption("no-email", "", [&project] { project.ExtractEmail = 0; }));
    o.push_back(switchOption("remove-unused",
                             "an update removes stored files no page uses any more (or keeps them)",
                             [&project] { project.RemoveUnused = 1; }));
    o.push_back(switchOption("keep-unused", "", [&project] { project.RemoveUnused = 0; }));
    o.push_back(switchOption("warc", "every crawl also writes a web archive beside the project file (or not)",
                             [&project] { project.WebArchive = 1; }));
    o.push_back(switchOption("no-warc", "", [&project] { project.WebArchive = 0; }));
    o.push_back(valueOption(
        "keep-cookies", "WHICH",
        "the cookies kept beside the project for the next crawl: all (the default), persistent (not the "
        "session's), none",
        [&project](const std::string& v) {
            static const std::map<std::string, std::int16_t> kept = {
                {"all", KeepAllCookies}, {"persistent", KeepPersistentCookies}, {"none", KeepNoCookies}};
            auto found = kept.find(v);
            if (found == kept.end()) return false;
            project.KeepCookies = found->second;
            return true;
        },
        {"all", "persistent", "none"}));
    return group;
}

OptionGroup entryOptionGroup(EntryOptionState& state) {
    OptionGroup group{"entry options", {}};
    auto& o = group.options;
    auto change = [&state](std::function<void(ProjectEntry&)> f) { state.changes.push_back(std::move(f)); };
    auto text = [change](std::string ProjectEntry::*field) {
        return [change, field](const std::string& v) {
            change([v, field](ProjectEntry& e) { e.*field = cut(v, EntryTextMax); });
            return true;
        };
    };
    o.push_back(
        valueOption("description", "TEXT", "the entry's description", text(&ProjectEntry::Description)));
    o.push_back(
        valueOption("levels", "N", "how many links deep to follow (1: the start page alone, up to 99)",
                    [change](const std::string& v) {
                        auto levels = parseNumber(v, 1, 99);
                        if (!levels) return false;
                        change([n = *levels](ProjectEntry& e) { e.MaxLevel = static_cast<std::uint8_t>(n); });
                        return true;
                    }));
    std::vector<std::string> presets;
    for (int i = 0; i < QuickFilterCount; ++i) {
        presets.emplace_back(quickFilterName(static_cast<QuickFilter>(i)));
    }
    o.push_back(valueOption(
        "preset", "NAME", "set levels, folder rule and file kinds at once; the other options refine it",
        [&state](const std::string& v) {
            state.preset = parseQuickFilter(v);
            return state.preset.has_value();
        },
        presets));
    o.push_back(valueOption("include", "PATTERNS", "fetch only addresses matching one of the patterns",
                            text(&ProjectEntry::IncludePatterns)));
    o.push_back(valueOption("exclude", "PATTERNS", "never fetch addresses matching one of the patterns",
                            text(&ProjectEntry::ExcludePatterns)));
    o.push_back(valueOption("user", "NAME", "the user name for a site that asks for one",
                            [change](const std::string& v) {
                                if (static_cast<int>(v.size()) > EntryTextMax) return false;
                                change([v](ProjectEntry& e) { e.UserName = v; });
                                return true;
                            }));
    o.push_back(switchOption("password-stdin", "read the password from one line of standard input",
                             [&state] { state.readPassword = true; }));
    // Each --header adds one line to the entry's own; --no-headers first drops those it had.
    OptionSpec header = valueOption("header", "'NAME: VALUE'",
                                    "send this header line on every request of the entry (repeatable; "
                                    "not Host, Content-Length, Transfer-Encoding or Connection)",
                                    {});
    header.apply = [change](const std::string& v) -> OptionError {
        if (std::string why = checkHeaderLine(v); !why.empty()) return "--header: " + why;
        change([v](ProjectEntry& e) { e.Headers.push_back(v); });
        return {};
    };
    o.push_back(std::move(header));
    o.push_back(switchOption("no-headers", "drop the entry's header lines (before any --header)",
                             [change] { change([](ProjectEntry& e) { e.Headers.clear(); }); }));
    // The form login before the crawl: where, and what the form is given.
    o.push_back(valueOption("login", "URL", "log in through the form of this page before the crawl",
                            [change](const std::string& v) {
                                const bool web =
                                    startsWithNoCase(v, "http://") || startsWithNoCase(v, "https://");
                                if (!web || static_cast<int>(v.size()) > EntryTextMax) return false;
                                change([v](ProjectEntry& e) { e.LoginUrl = v; });
                                return true;
                            }));
    OptionSpec loginData = valueOption("login-data", "'NAME=VALUE&...'",
                                       "the login form's fields (form-encoded; --login-data-stdin keeps the "
                                       "password off the command line)",
                                       {});
    loginData.apply = [&state](const std::string& v) -> OptionError {
        ProjectEntry probe;
        if (OptionError why = takeLoginData(v, probe, "--login-data"); !why.empty()) return why;
        state.changes.push_back([fields = probe.LoginFields](ProjectEntry& e) { e.LoginFields = fields; });
        return {};
    };
    o.push_back(std::move(loginData));
    o.push_back(
        switchOption("login-data-stdin",
                     "read the login form's fields from a line of standard input (after the password's)",
                     [&state] { state.readLoginData = true; }));
    o.push_back(switchOption("no-login", "drop the entry's form login", [change] {
        change([](ProjectEntry& e) {
            e.LoginUrl.clear();
            e.LoginFields.clear();
        });
    }));
    // The entry's byte says whether robots.txt is ignored: --robots clears it.
    o.push_back(switchOption("robots", "honour robots.txt and robots meta tags (on unless turned off)",
                             [change] { change([](ProjectEntry& e) { e.IgnoreRobots = 0; }); }));
    o.push_back(
        switchOption("no-robots", "", [change] { change([](ProjectEntry& e) { e.IgnoreRobots = 1; }); }));

    o.push_back(switchOption("sitemaps",
                             "feed the crawl the addresses of the site's sitemaps, within the entry's rules "
                             "(on unless turned off)",
                             [change] { change([](ProjectEntry& e) { e.NoSitemaps = 0; }); }));
    o.push_back(
        switchOption("no-sitemaps", "", [change] { change([](ProjectEntry& e) { e.NoSitemaps = 1; }); }));
    o.push_back(valueOption("drop-query", "PATTERNS",
                            "drop the query parameters whose names match one of the patterns (utm_*,sid)",
                            text(&ProjectEntry::DropQueryParameters)));

    using Field = std::uint8_t ProjectEntry::*;
    struct Switch {
        const char* on;
        const char* off;
        Field field;
        const char* help;
    };
    static const Switch switches[] = {
        {"external", "no-external", &ProjectEntry::ExternalLinks, "follow links to other sites (or not)"},
        {"same-dir", "no-same-dir", &ProjectEntry::SameDirectory,
         "stay in the start page's folder and below (or not)"},
        {"images", "no-images", &ProjectEntry::IncludeImages, "fetch images (or not)"},
        {"audio", "no-audio", &ProjectEntry::IncludeAudio, "fetch sound files (or not)"},
        {"video", "no-video", &ProjectEntry::IncludeVideo, "fetch video files (or not)"},
        {"java", "no-java", &ProjectEntry::IncludeJava, "fetch Java applets (or not)"},
        {"activex", "no-activex", &ProjectEntry::IncludeActiveX, "fetch ActiveX controls (or not)"},
        {"plugins", "no-plugins", &ProjectEntry::IncludePlugins, "fetch plug-in content (or not)"},
        {"other", "no-other", &ProjectEntry::IncludeOther, "fetch files of other kinds (or not)"},
        {"enabled", "disabled", &ProjectEntry::Enabled, "whether the crawl uses the entry"},
        {"sort-query", "no-sort-query", &ProjectEntry::SortQuery,
         "put the query's parameters in order, so one page is stored once (or not)"},
    };
    for (const Switch& s : switches) {
        Field field = s.field;
        o.push_back(switchOption(s.on, s.help,
                                 [change, field] { change([field](ProjectEntry& e) { e.*field = 1; }); }));
        o.push_back(
            switchOption(s.off, "", [change, field] { change([field](ProjectEntry& e) { e.*field = 0; }); }));
    }
    // Stored the other way round, so that 0 (every older file) means on.
    o.push_back(switchOption("requisites",
                             "fetch what a stored page needs to show, also at the depth limit and from other "
                             "hosts (on unless turned off)",
                             [change] { change([](ProjectEntry& e) { e.NoRequisites = 0; }); }));
    o.push_back(
        switchOption("no-requisites", "", [change] { change([](ProjectEntry& e) { e.NoRequisites = 1; }); }));
    addEntryFilterOptions(o, change);
    addRenderOptions(o, change);
    return group;
}

int finishEntry(EntryOptionState& state, ProjectEntry& entry, std::FILE* input) {
    if (state.preset) applyQuickFilter(entry, *state.preset);
    for (auto& change : state.changes) change(entry);
    if (state.readPassword) {
        auto password = readLine(input);
        if (!password) return fail(ExitFailed, "--password-stdin: no line on standard input");
        if (!canProtectPassword(*password)) return refusePassword();
        entry.Password = *password;
    }
    if (state.readLoginData) {
        auto data = readLine(input);
        if (!data) return fail(ExitFailed, "--login-data-stdin: no line on standard input");
        if (OptionError why = takeLoginData(*data, entry, "--login-data-stdin"); !why.empty())
            return fail(ExitFailed, why);
    }
    if (entry.LoginUrl.empty() != entry.LoginFields.empty())
        return fail(ExitUsage, entry.LoginUrl.empty() ? "--login-data needs --login URL"
                                                      : "--login needs --login-data or --login-data-stdin");
    return ExitOk;
}

}  // namespace arv::cli
