// The command line's crawl commands: `update` and `rebuild` (a whole crawl of a project file with
// this run's options, over the same core as the desktop program) and `pages` (the stored pages
// as the quick view lists them). main() dispatches here after the global options; the project
// commands are in project_commands.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "crawl/reports/crawl_front_end.h"
#include "crawl/store/link_table.h"
#include "project/project.h"

namespace arv::cli {

// Run options: this run only, the preferences file is not changed.
struct CrawlCommandOptions {
    std::string projectFile;
    std::optional<int> connections;  // 1..100
    std::optional<int> timeoutSeconds;
    std::optional<int> minDiskMB;
    std::optional<int> maxAddresses;       // 1..MaxAddressesOption
    std::optional<int> maxTimeSeconds;     // ceiling on one fetch's whole time, 0 = none
    std::optional<std::string> proxyHost;  // with proxyPort: use that proxy
    int proxyPort = 0;
    bool noProxy = false;                      // no proxy at all, the environment's neither
    std::optional<std::string> proxyUser;      // --proxy-user, or the user of --proxy's address
    std::optional<std::string> proxyPassword;  // the password of --proxy's address
    bool proxyPasswordStdin = false;           // --proxy-password-stdin
    std::optional<bool> answer;                // --yes / --no
    bool quiet = false;
    bool http10 = false;                           // --http1.0: the old requests, one connection per file
    bool http11Only = false;                       // --http1.1: never offer HTTP/2
    std::optional<std::string> caCertificateFile;  // trusted in place of the system's store
    bool noCheckCertificate = false;               // accept any certificate this run
    std::optional<std::string> loadCookies;        // a cookies.txt joining the project's cookies
    std::optional<std::string> saveCookies;        // where the project's cookies go after the crawl
    std::optional<std::string> cookiesFrom;        // "firefox[:PROFILE]" or "chromium[:PROFILE]"
    bool warc = false;                             // write a web archive this run (--warc-file too)
    std::optional<std::string> warcFile;           // its first file's name
    std::optional<std::uint64_t> warcMaxSize;      // the size at which a new file of it begins
    // --per-host N, --wait SECONDS, --random-wait, --user-agent TEXT: the politeness preferences'
    // keys and values, applied over the preferences file's for this run.
    std::vector<std::pair<std::string, std::string>> extra;
    // The entry filters given as run options: applied to every entry for this run.
    std::vector<std::function<void(ProjectEntry&)>> entryChanges;
};

// The run options, bound to what they fill. withEntryFilters: the entries' filters too, applied
// to every entry (mirror has them as entry options instead).
OptionGroup runOptionGroup(CrawlCommandOptions& options, bool withEntryFilters = true);
// Reads "PROJECT.krv [run options]" from the cursor; ExitOk, or ExitUsage with the reason on
// standard error.
int parseCrawlOptions(ArgCursor& args, CrawlCommandOptions& options);
// Loads the project and the preferences, applies the run options and crawls; the crawl's exit
// status (crawlExitStatus), or ExitFailed when it was refused.
int runCrawlCommand(const CrawlCommandOptions& options, CrawlMode mode);
// ExitOk when every address was fetched or found current, ExitSomeFailed when the crawl ran to
// its end with failures, ExitStopped when it stopped early, ExitFailed when it did not run.
int crawlExitStatus(const CrawlResult& result);
// parseCrawlOptions, then runCrawlCommand.
int crawlCommand(ArgCursor& args, CrawlMode mode);

// The quick view's lines: stored pages only (fetched, not binary), in table order, two blanks
// per level above 1, then the title (or the address when there is none, or always with urls).
// A text that would not fit a line of 98 characters is left out, leaving the blanks.
std::vector<std::string> pagesListing(const LinkTable& table, bool urls);
OptionGroup pagesOptionGroup(bool& urls);
// "pages PROJECT.krv [--urls]".
int pagesCommand(ArgCursor& args);

}  // namespace arv::cli
