#include "cli/crawl_commands.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "cli/budget_options.h"
#include "cli/progress_display.h"
#include "cli/project_options.h"
#include "cookie_import/browser_cookies.h"
#include "crawl/engine/core_services.h"
#include "crawl/engine/kept_cookies.h"
#include "crawl/engine/render_pass.h"
#include "crawl/reports/quick_view_listing.h"
#include "crawl/store/cookie_file.h"
#include "http/cookie_jar.h"
#include "http/fetch_h2.h"
#include "http/proxy_environment.h"
#include "platform/text_table.h"
#include "project/extra_preferences.h"
#include "project/netrc.h"
#include "project/preferences.h"
#include "project/preferences_file.h"
#include "project/project.h"
#include "project/project_file.h"
#include "support/paths.h"
#include "support/regular_file.h"
#include "support/strings.h"

namespace arv::cli {

namespace {

// The range the max-addresses preference accepts.
constexpr int MaxAddressesOption = 100000000;

int loadProject(const std::string& path, Project& project) {
    if (!readProjectFile(path, project)) {
        const std::string why = unreadableReason(path);
        return fail(ExitFailed,
                    "cannot read the project file " + path + (why.empty() ? "" : " (" + why + ")"));
    }
    return ExitOk;
}

// The host cache and the resolver for one crawl, as the desktop program has them for its whole
// run: names resolved by the last crawl of either program are not looked up again, and what this
// one resolved is kept, even when it was interrupted.
class CoreServicesScope {
public:
    CoreServicesScope() { startCoreServices(); }
    ~CoreServicesScope() { stopCoreServices(); }
    CoreServicesScope(const CoreServicesScope&) = delete;
    CoreServicesScope& operator=(const CoreServicesScope&) = delete;
};

// --cookies-from: the browser's session joins the project's jar, which the crawl then reads. The
// lines say which profile and what was skipped, never a value.
int importCookiesFromBrowser(const std::string& wanted, const std::string& jarPath, bool quiet) {
    const CookieImport import = importBrowserCookiesIntoFile(*parseCookieSource(wanted), jarPath);
    for (const std::string& note : import.notes) std::fprintf(stderr, "arvenstow-cli: %s\n", note.c_str());
    if (!import.ok) return fail(ExitFailed, "--cookies-from " + wanted + ": " + import.error);
    if (!quiet)
        std::fprintf(stderr, "arvenstow-cli: %zu cookies taken from %s\n", import.imported, wanted.c_str());
    return ExitOk;
}

}  // namespace

OptionGroup runOptionGroup(CrawlCommandOptions& options, bool withEntryFilters) {
    OptionGroup group{"run options (this run only; the preferences are not changed)", {}};
    auto& o = group.options;
    o.push_back(numberOption("connections", "N", "connections at once (1-100)", 1, MaxConnections,
                             options.connections));
    o.push_back(numberOption("timeout", "SECONDS", "give up on a silent connection after SECONDS", 1, 32767,
                             options.timeoutSeconds));
    o.push_back(
        valueOption("proxy", "[USER:PASSWORD@]HOST:PORT", "use that proxy", [&options](const std::string& v) {
            const std::optional<ProxyPlace> place = parseProxyAddress(v, true);
            if (!place) return false;
            options.proxyHost = place->Host;
            options.proxyPort = place->Port;
            if (!place->UserName.empty()) options.proxyUser = place->UserName;
            if (!place->Password.empty()) options.proxyPassword = place->Password;
            options.noProxy = false;
            return true;
        }));
    o.push_back(switchOption(
        "no-proxy", "use no proxy, not even one the environment names (http_proxy, https_proxy)", [&options] {
            options.noProxy = true;
            options.proxyHost.reset();
        }));
    o.push_back(valueOption("proxy-user", "NAME", "the user name given to a proxy that asks for one",
                            [&options](const std::string& v) {
                                if (v.empty() || v.size() > 253) return false;
                                options.proxyUser = v;
                                return true;
                            }));
    o.push_back(switchOption("proxy-password-stdin",
                             "read the proxy's password from one line of standard input",
                             [&options] { options.proxyPasswordStdin = true; }));
    o.push_back(numberOption("min-disk", "MB", "stop when less than MB megabytes are free", 0, 32767,
                             options.minDiskMB));
    o.push_back(numberOption("max-addresses", "N", "the addresses the crawl may know (1-100000000)", 1,
                             MaxAddressesOption, options.maxAddresses));
    o.push_back(numberOption("max-time", "SECONDS", "a ceiling on one fetch's whole time (0: none)", 0, 86400,
                             options.maxTimeSeconds));
    o.push_back(switchOption("yes",
                             "the answer to an update's question whether to remove files no page uses "
                             "(without either: asked on a terminal, No otherwise)",
                             [&options] { options.answer = true; }));
    o.push_back(switchOption("no", "", [&options] { options.answer = false; }));
    o.push_back(switchOption("quiet", "no progress display", [&options] { options.quiet = true; }));
    o.push_back(valueOption("ca-certificate", "FILE",
                            "trust the PEM certificates in FILE in place of the system's store for https",
                            [&options](const std::string& v) {
                                if (v.empty()) return false;
                                options.caCertificateFile = v;
                                return true;
                            }));
    o.push_back(switchOption("no-check-certificate",
                             "accept any certificate and host name (the connection is still encrypted)",
                             [&options] { options.noCheckCertificate = true; }));
    o.push_back(valueOption("load-cookies", "FILE",
                            "add the cookies of FILE (cookies.txt) to the project's own before the crawl",
                            [&options](const std::string& v) {
                                if (v.empty()) return false;
                                options.loadCookies = v;
                                return true;
                            }));
    o.push_back(valueOption("save-cookies", "FILE",
                            "write the project's cookies to FILE (cookies.txt, session cookies included) "
                            "after the crawl",
                            [&options](const std::string& v) {
                                if (v.empty()) return false;
                                options.saveCookies = v;
                                return true;
                            }));
    o.push_back(valueOption("cookies-from", "BROWSER[:PROFILE]",
                            "add the session of firefox or chromium (its default profile, or PROFILE) to the "
                            "project's cookies before the crawl",
                            [&options](const std::string& v) {
                                if (!parseCookieSource(v)) return false;
                                options.cookiesFrom = v;
                                return true;
                            }));
    o.push_back(switchOption("http1.0", "the old HTTP/1.0 requests, one connection per file",
                             [&options] { options.http10 = true; }));
    o.push_back(switchOption("http1.1", "HTTP/1.1 only: never offer HTTP/2 to an https server",
                             [&options] { options.http11Only = true; }));
    o.push_back(switchOption("warc",
                             "also write a web archive: NAME-YYYYMMDDhhmmss.warc.gz (and its .cdxj "
                             "index) beside the project file",
                             [&options] { options.warc = true; }));
    o.push_back(valueOption("warc-file", "PATH", "write the web archive to PATH (a name ending in .warc.gz)",
                            [&options](const std::string& v) {
                                if (v.empty()) return false;
                                options.warc = true;
                                options.warcFile = v;
                                return true;
                            }));
    o.push_back(valueOption(
        "warc-max-size", "BYTES", "begin a new web archive file once one holds BYTES (default 1000000000)",
        [&options](const std::string& v) {
            std::uint64_t size = 0;
            const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), size);
            if (error != std::errc() || end != v.data() + v.size() || size == 0) return false;
            options.warcMaxSize = size;
            return true;
        }));
    // The politeness settings are preferences too: checked by their own table, applied over the
    // preferences file's for this run.
    auto extra = [&options](const std::string& key) {
        return [&options, key](const std::string& v) {
            ExtraPreferences check;
            if (!setExtraPreference(check, key, v)) return false;
            options.extra.emplace_back(key, v);
            return true;
        };
    };
    o.push_back(valueOption("speed-limit", "BYTES",
                            "give up on a body slower than BYTES a second for --speed-time (0: never; "
                            "default 100)",
                            extra("speed-limit")));
    o.push_back(valueOption("speed-time", "SECONDS",
                            "how long a body may stay below --speed-limit (0-86400, 0: never; default 60)",
                            extra("speed-time")));
    o.push_back(valueOption("per-host", "N", "connections open to one host at once (1-100, default 4)",
                            extra("per-host")));
    o.push_back(valueOption("wait", "SECONDS",
                            "the least time between two requests to one host (0-3600, decimals allowed)",
                            extra("wait")));
    o.push_back(switchOption("random-wait", "each wait drawn between 0.5 and 1.5 times --wait",
                             [&options] { options.extra.emplace_back("random-wait", "1"); }));
    o.push_back(withLetter('4', switchOption("inet4-only", "connect over IPv4 only",
                                             [&options] { options.extra.emplace_back("ip-version", "4"); })));
    o.push_back(withLetter('6', switchOption("inet6-only", "connect over IPv6 only",
                                             [&options] { options.extra.emplace_back("ip-version", "6"); })));
    o.push_back(
        valueOption("user-agent", "TEXT",
                    "one line sent on every request; its first product token picks the robots.txt group",
                    extra("user-agent")));
    addRunBudgetOptions(o, options);
    if (withEntryFilters)
        addEntryFilterOptions(o, [&options](std::function<void(ProjectEntry&)> f) {
            options.entryChanges.push_back(std::move(f));
        });
    return group;
}

// The project file may stand before, between or after the options. A second plain word makes the
// callback return false, which parseOptions reports as an unexpected argument.
int parseCrawlOptions(ArgCursor& args, CrawlCommandOptions& options) {
    bool haveProject = false;
    OptionGroup group = runOptionGroup(options);
    int status = parseOptions(args, {&group}, [&](const std::string& word) {
        if (haveProject) return false;
        options.projectFile = word;
        haveProject = true;
        return true;
    });
    if (status != ExitOk) return status;
    if (!haveProject) return fail(ExitUsage, "a project file is needed");
    return ExitOk;
}

int runCrawlCommand(const CrawlCommandOptions& options, CrawlMode mode) {
    std::unique_ptr<Project> project = createProject();
    if (int status = loadProject(options.projectFile, *project); status != ExitOk) return status;
    Preferences preferences;
    setDefaultPreferences(preferences);
    (void)loadPreferences(preferences);  // a missing preferences file leaves the defaults
    if (options.connections) preferences.Connections = static_cast<std::int16_t>(*options.connections);
    if (options.timeoutSeconds)
        preferences.TimeOutSeconds = static_cast<std::int16_t>(*options.timeoutSeconds);
    if (options.minDiskMB) preferences.MinDiskSpaceMB = static_cast<std::int16_t>(*options.minDiskMB);
    if (options.maxAddresses) preferences.Extra.MaxAddresses = *options.maxAddresses;
    if (options.maxTimeSeconds) preferences.Extra.MaxFetchSeconds = *options.maxTimeSeconds;
    if (options.proxyHost) {
        preferences.UseProxy = 1;
        preferences.ProxyAddress = *options.proxyHost;
        preferences.ProxyPort = static_cast<std::int16_t>(options.proxyPort);
    }
    if (options.noProxy) {
        preferences.UseProxy = 0;
        preferences.NoEnvironmentProxy = 1;
    }
    if (options.proxyUser) preferences.Extra.ProxyUser = *options.proxyUser;
    if (options.proxyPassword) preferences.ProxyPassword = *options.proxyPassword;
    if (options.proxyPasswordStdin) {
        std::optional<std::string> password = readLine(stdin);
        if (!password) return fail(ExitFailed, "--proxy-password-stdin: no line on standard input");
        preferences.ProxyPassword = std::move(*password);
    }
    // The user's .netrc answers for hosts given no credentials; one others may read is refused.
    if (const std::string netrc = netrcPath(); !netrc.empty()) {
        NetrcLoad load = loadNetrc(netrc);
        if (load.Status == NetrcStatus::Loaded)
            preferences.Netrc = std::move(load.Logins);
        else if (load.Status != NetrcStatus::Missing)
            std::fprintf(stderr, "arvenstow-cli: %s\n", load.Words.c_str());
    }
    if (options.http10) preferences.Extra.Http10 = 1;
    setHttp2Offered(!options.http11Only);
    if (options.caCertificateFile) preferences.Extra.CaCertificateFile = *options.caCertificateFile;
    if (options.noCheckCertificate) preferences.Extra.CheckCertificate = 0;
    for (const auto& [key, value] : options.extra) (void)setExtraPreference(preferences.Extra, key, value);
    for (const auto& change : options.entryChanges)
        for (auto& entry : project->Entries) change(*entry);
    if (options.warc) project->WebArchive = 1;
    if (options.warcFile) project->WebArchiveFile = *options.warcFile;
    if (options.warcMaxSize) project->WebArchiveMaxSize = *options.warcMaxSize;

    // Rendering asked for and no browser to do it: said before anything is fetched.
    if (projectRenders(*project))
        if (const std::string missing = renderBrowserMissing(); !missing.empty())
            return fail(ExitFailed, missing);

    // The project keeps its cookies beside its table: --load-cookies adds a file's to them first.
    const std::string jarPath = cookieJarPath(options.projectFile, storedBaseDirectory(*project));
    if (options.loadCookies) {
        CookieJar jar;
        std::string error;
        const std::int64_t now = std::time(nullptr);
        if (fileExists(jarPath) && !jar.loadNetscape(jarPath, now, error)) return fail(ExitFailed, error);
        if (!jar.loadNetscape(*options.loadCookies, now, error)) return fail(ExitFailed, error);
        (void)createDirectories(storedBaseDirectory(*project));
        if (!jar.saveNetscape(jarPath, true, error)) return fail(ExitFailed, error);
    }

    if (options.cookiesFrom) {
        if (int status = importCookiesFromBrowser(*options.cookiesFrom, jarPath, options.quiet);
            status != ExitOk)
            return status;
    }

    // --save-cookies writes every cookie of the run, session ones too, whatever the project keeps.
    const std::int16_t keepCookies = project->KeepCookies;
    if (options.saveCookies) project->KeepCookies = KeepAllCookies;

    ProgressOptions progress;
    progress.quiet = options.quiet;
    progress.answer = options.answer;
    TerminalFrontEnd frontEnd(progress);
    CrawlResult result;
    int ran = 0;
    {
        CoreServicesScope services;
        InterruptGuard guard;
        ran = runCrawl(*project, preferences, options.projectFile, mode, frontEnd, &result);
    }
    if (!ran) {
        if (project->Entries.count() == 0) return fail(ExitFailed, "the project has no entries");
        return ExitFailed;  // the front end has shown the reason
    }
    if (options.saveCookies) {
        CookieJar jar;
        std::string error;
        if ((fileExists(jarPath) && !jar.loadNetscape(jarPath, std::time(nullptr), error)) ||
            !jar.saveNetscape(*options.saveCookies, true, error))
            return fail(ExitStopped, error);
        // The run kept the whole jar for FILE; the project keeps what its setting says.
        if (keepCookies != KeepAllCookies && !saveKeptCookies(jar, jarPath, keepCookies, error))
            return fail(ExitStopped, error);
    }
    return crawlExitStatus(result);
}

// The order sets the priority: a crawl that stopped early with 5 failed addresses gives 4, not 3.
int crawlExitStatus(const CrawlResult& result) {
    if (!result.ran) return ExitFailed;
    if (result.stop != CrawlStop::None) return ExitStopped;
    if (result.failed > 0) return ExitSomeFailed;
    return ExitOk;
}

int crawlCommand(ArgCursor& args, CrawlMode mode) {
    CrawlCommandOptions options;
    if (int status = parseCrawlOptions(args, options); status != ExitOk) return status;
    return runCrawlCommand(options, mode);
}

// Takes a loaded table and returns the lines without printing them, with titles or addresses as
// the caller chooses.
std::vector<std::string> pagesListing(const LinkTable& table, bool urls) {
    std::vector<std::string> lines;
    for (QuickViewLine& line : quickViewLines(table, urls ? ListingMode::Addresses : ListingMode::Titles)) {
        // Titles come from the pages: no control byte of theirs reaches the terminal.
        for (char& c : line.text) {
            // The cast matters where char is signed: bytes from 128 up would be negative and count
            // as below 32, turning UTF-8 letters into question marks. With it they pass unchanged.
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        }
        lines.push_back(std::move(line.text));
    }
    return lines;
}

OptionGroup pagesOptionGroup(bool& urls) {
    // The empty title makes the help say "options:" and has the manual print the switch beneath
    // the command itself.
    return {"", {switchOption("urls", "list addresses in place of titles", [&urls] { urls = true; })}};
}

int pagesCommand(ArgCursor& args) {
    std::optional<std::string> path;
    bool urls = false;
    OptionGroup group = pagesOptionGroup(urls);
    // The first plain word becomes the path; a further one is refused.
    int status = parseOptions(args, {&group}, [&path](const std::string& word) {
        if (path) return false;
        path = word;
        return true;
    });
    if (status != ExitOk) return status;
    if (!path) return fail(ExitUsage, "a project file is needed");
    std::unique_ptr<Project> project = createProject();
    if ((status = loadProject(*path, *project)) != ExitOk) return status;
    LinkTable table;
    std::string tablePath = linkTablePath(*path, storedBaseDirectory(*project));
    // A project not yet crawled is no failure: the note goes to standard error, standard output
    // stays empty and the status is 0. A table that exists but cannot be loaded is one.
    if (!fileExists(tablePath)) {
        std::fprintf(stderr,
                     "arvenstow-cli: no pages stored yet (%s does not exist); run update or rebuild\n",
                     tablePath.c_str());
        return ExitOk;
    }
    if (!loadLinkTable(table, tablePath)) return fail(ExitFailed, "cannot read " + tablePath);
    // Printed through "%s", so a percent sign in a title is not read as a format.
    for (const std::string& line : pagesListing(table, urls)) std::printf("%s\n", line.c_str());
    return ExitOk;
}

}  // namespace arv::cli
