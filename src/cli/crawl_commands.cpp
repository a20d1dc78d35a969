#include "cli/crawl_commands.h"

#include <unistd.h>

#include <cstdio>

#include "cli/progress_display.h"
#include "crawl/quick_view_listing.h"
#include "platform/text_table.h"
#include "project/extra_preferences.h"
#include "project/preferences.h"
#include "project/preferences_file.h"
#include "project/project.h"
#include "project/project_file.h"
#include "support/paths.h"
#include "support/strings.h"

namespace arv::cli {

namespace {

// The range the max-addresses preference accepts.
constexpr int MaxAddressesOption = 100000000;

bool parseProxy(const std::string& value, std::string& host, int& port) {
    std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::optional<int> number = parseNumber(std::string_view(value).substr(colon + 1), 1, 65535);
    if (!number) return false;
    host = value.substr(0, colon);
    port = *number;
    return true;
}

int loadProject(const std::string& path, Project& project) {
    if (!readProjectFile(path, project)) return fail(ExitFailed, "cannot read the project file " + path);
    return ExitOk;
}

}  // namespace

int parseCrawlOptions(ArgCursor& args, CrawlCommandOptions& options) {
    bool haveProject = false;
    while (!args.done()) {
        if (!args.isOption()) {
            if (haveProject) return fail(ExitUsage, "unexpected argument " + args.peek());
            options.projectFile = args.take();
            haveProject = true;
            continue;
        }
        std::string name = args.optionName();
        auto number = [&](int low, int high, std::optional<int>& target) {
            std::optional<std::string> value = args.takeValue();
            if (!value) return fail(ExitUsage, "--" + name + " needs a value");
            target = parseNumber(*value, low, high);
            if (!target)
                return fail(ExitUsage, "--" + name + " must be a number from " + std::to_string(low) +
                                           " to " + std::to_string(high));
            return ExitOk;
        };
        int status = ExitOk;
        if (name == "connections")
            status = number(1, MaxConnections, options.connections);
        else if (name == "timeout")
            status = number(1, 32767, options.timeoutSeconds);
        else if (name == "min-disk")
            status = number(0, 32767, options.minDiskMB);
        else if (name == "max-addresses")
            status = number(1, MaxAddressesOption, options.maxAddresses);
        else if (name == "max-time")
            status = number(0, 86400, options.maxTimeSeconds);
        else if (name == "proxy") {
            std::optional<std::string> value = args.takeValue();
            std::string host;
            int port = 0;
            if (!value || !parseProxy(*value, host, port)) return fail(ExitUsage, "--proxy needs HOST:PORT");
            options.proxyHost = host;
            options.proxyPort = port;
            options.noProxy = false;
        } else if (name == "no-proxy") {
            args.skipOption();
            options.noProxy = true;
            options.proxyHost.reset();
        } else if (name == "yes" || name == "no") {
            args.skipOption();
            options.answer = name == "yes";
        } else if (name == "ca-certificate") {
            std::optional<std::string> value = args.takeValue();
            if (!value || value->empty()) return fail(ExitUsage, "--ca-certificate needs a file");
            options.caCertificateFile = *value;
        } else if (name == "no-check-certificate") {
            args.skipOption();
            options.noCheckCertificate = true;
        } else if (name == "quiet") {
            args.skipOption();
            options.quiet = true;
        } else if (name == "http1.0") {
            args.skipOption();
            options.http10 = true;
        } else if (name == "per-host" || name == "wait" || name == "user-agent") {
            std::optional<std::string> value = args.takeValue();
            ExtraPreferences check;
            if (!value || !setExtraPreference(check, name, *value))
                return fail(ExitUsage, "--" + name +
                                           (name == "per-host" ? " must be a number from 1 to 100"
                                            : name == "wait"   ? " must be seconds from 0 to 3600"
                                                               : " needs one line of text"));
            options.extra.emplace_back(name, *value);
        } else if (name == "random-wait") {
            args.skipOption();
            options.extra.emplace_back(name, "1");
        } else {
            return fail(ExitUsage, "unknown option --" + name);
        }
        if (status != ExitOk) return status;
    }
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
    if (options.noProxy) preferences.UseProxy = 0;
    if (options.http10) preferences.Extra.Http10 = 1;
    if (options.caCertificateFile) preferences.Extra.CaCertificateFile = *options.caCertificateFile;
    if (options.noCheckCertificate) preferences.Extra.CheckCertificate = 0;
    for (const auto& [key, value] : options.extra) (void)setExtraPreference(preferences.Extra, key, value);

    ProgressOptions progress;
    progress.quiet = options.quiet;
    progress.answer = options.answer;
    TerminalFrontEnd frontEnd(progress);
    CrawlResult result;
    int ran = 0;
    {
        InterruptGuard guard;
        ran = runCrawl(*project, preferences, options.projectFile, mode, frontEnd, &result);
    }
    if (!ran) {
        if (project->Entries.count() == 0) return fail(ExitFailed, "the project has no entries");
        return ExitFailed;  // the front end has shown the reason
    }
    return crawlExitStatus(result);
}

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

std::vector<std::string> pagesListing(const LinkTable& table, bool urls) {
    std::vector<std::string> lines;
    for (QuickViewLine& line : quickViewLines(table, urls ? ListingMode::Addresses : ListingMode::Titles)) {
        // Titles come from the pages: no control byte of theirs reaches the terminal.
        for (char& c : line.text) {
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        }
        lines.push_back(std::move(line.text));
    }
    return lines;
}

int pagesCommand(ArgCursor& args) {
    std::optional<std::string> path;
    bool urls = false;
    while (!args.done()) {
        if (args.isOption() && args.optionName() == "urls") {
            args.skipOption();
            urls = true;
        } else if (!args.isOption() && !path) {
            path = args.take();
        } else {
            return fail(ExitUsage, "unexpected argument " + args.peek());
        }
    }
    if (!path) return fail(ExitUsage, "a project file is needed");
    std::unique_ptr<Project> project = createProject();
    if (int status = loadProject(*path, *project); status != ExitOk) return status;
    LinkTable table;
    std::string tablePath = linkTablePath(*path, storedBaseDirectory(*project));
    if (!fileExists(tablePath)) {
        std::fprintf(stderr,
                     "arvenstow-cli: no pages stored yet (%s does not exist); run update or rebuild\n",
                     tablePath.c_str());
        return ExitOk;
    }
    if (!loadLinkTable(table, tablePath)) return fail(ExitFailed, "cannot read " + tablePath);
    for (const std::string& line : pagesListing(table, urls)) std::printf("%s\n", line.c_str());
    return ExitOk;
}

}  // namespace arv::cli
