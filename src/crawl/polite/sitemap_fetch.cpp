/*
 * Reads the sitemaps of a project's start sites one file at a time and collects the addresses they
 * list for the entries that share each origin. configure groups the entries and offer queues
 * files, either at once or when rulesKnown brings the host's rules. start opens the next due file,
 * step drives it, and ended queues the files of an index or adds addresses to found_. The single
 * file_ slot holds the fetch under way, so start does nothing until step has cleared it. configure
 * comes first, and the project and preferences it points to must outlive the reading.
 */
#include "crawl/polite/sitemap_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "crawl/polite/host_scheduler.h"
#include "crawl/polite/robots_fetch.h"
#include "crawl/polite/site_credentials.h"
#include "crawl/polite/sitemap_reader.h"
#include "http/request.h"
#include "net/network.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/strings.h"
#include "url/address_parser.h"
#include "url/web_address.h"

namespace arv {

namespace {

// The first SitemapBytesMax bytes of a body that went to the file.
std::string readHead(const std::string& path) {
    // A file that cannot be opened gives empty text; a failed read keeps what was read before it.
    std::string head;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return head;
    char buffer[65536];
    while (head.size() < SitemapBytesMax) {
        // The last read is shortened so that head never grows past SitemapBytesMax.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, SitemapBytesMax - head.size()));
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return head;
}

// The fetched form of an http or https address; nothing for another scheme or a malformed one.
std::optional<std::string> fetchedForm(std::string_view text) {
    const AddressParse parsed = parseWebAddress(text);
    if (!parsed.ok) return std::nullopt;
    std::string address = parsed.unchanged ? std::string(text) : parsed.address;
    if (!startsWithNoCase(address, "http://") && !startsWithNoCase(address, "https://")) return std::nullopt;
    return address;
}

}  // namespace

void SitemapReading::configure(const Project& project, const Preferences& preferences, std::string userAgent,
                               std::string tempDirectory, ConnectionPool* pool) {
    project_ = &project;
    preferences_ = &preferences;
    pool_ = pool;
    userAgent_ = std::move(userAgent);
    tempDirectory_ = std::move(tempDirectory);
    // A running file refers to its origin by index into this list, so configure belongs between
    // fetches.
    origins_.clear();
    for (int i = 0; i < project.Entries.count(); ++i) {
        const ProjectEntry& entry = *project.Entries.at(i);
        if (!entry.Enabled || entry.NoSitemaps) continue;
        const std::optional<std::string> start = fetchedForm(entry.Url);
        if (!start) continue;
        const std::string key = HostScheduler::hostKey(*start);
        // Entries with the same host key share one Origin, so a sitemap is fetched once for all of
        // them.
        auto origin =
            std::find_if(origins_.begin(), origins_.end(), [&key](const Origin& o) { return o.key == key; });
        if (origin == origins_.end()) {
            origins_.emplace_back();
            // The iterator is taken again because emplace_back may have invalidated it.
            origin = origins_.end() - 1;
            origin->key = key;
        }
        origin->entries.push_back(i);
    }
    for (Origin& origin : origins_) {
        const bool anyHonours = std::any_of(origin.entries.begin(), origin.entries.end(), [&project](int i) {
            return project.Entries.at(i)->IgnoreRobots == 0;
        });
        // One entry that honours robots.txt has it fetched: its Sitemap: lines are waited for.
        if (anyHonours) continue;
        // Clearing the flag makes a later rulesKnown pass this origin by.
        origin.waitsForRules = false;
        offer(origin, origin.key + "/sitemap.xml");
    }
}

void SitemapReading::offer(Origin& origin, const std::string& address) {
    // Files already started and files still queued count together, so the limit holds for the
    // origin's whole reading, failed fetches included.
    if (origin.files + static_cast<int>(origin.due.size()) >= SitemapFilesMax) return;
    if (!origin.seen.insert(address).second) return;  // an index that names itself, or a file twice
    origin.due.push_back(address);
}

void SitemapReading::rulesKnown(const std::string& hostKey, const RobotsRules& rules) {
    for (Origin& origin : origins_) {
        // Only the first rules for an origin count; a repeated call changes nothing.
        if (origin.key != hostKey || !origin.waitsForRules) continue;
        origin.waitsForRules = false;
        if (rules.RefuseEverything) continue;
        for (const std::string& sitemap : rules.Sitemaps) {
            if (const std::optional<std::string> address = fetchedForm(sitemap)) offer(origin, *address);
        }
        const std::string standard = origin.key + "/sitemap.xml";
        // The standard address is a guess, tried only when robots.txt names no sitemap, and it
        // must pass the rules; the named ones are offered without that check.
        if (rules.Sitemaps.empty() && robotsAllowsAddress(rules, standard)) offer(origin, standard);
    }
}

void SitemapReading::start(std::uint32_t now) {
    if (file_ || isAborted()) return;
    // The first origin with a due file wins, so a later origin waits until the queues before it
    // are empty.
    for (std::size_t i = 0; i < origins_.size(); ++i) {
        Origin& origin = origins_[i];
        if (origin.due.empty()) continue;
        const std::string address = std::move(origin.due.front());
        origin.due.pop_front();
        ++origin.files;
        // The request points into this object's body, so it lives on the heap: moving the pointer
        // into file_ leaves those addresses unchanged.
        auto file = std::make_unique<File>();
        file->origin = i;
        FetchRequest& request = file->request;
        prepareFetchRequest(
            request, address,
            FetchSettings{preferences_->UseProxy != 0, preferences_->ProxyAddress, preferences_->ProxyPort,
                          preferences_->Extra.Http10 == 0, pool_, userAgent_, preferences_->Extra.ProxyUser,
                          preferences_->ProxyPassword, preferences_->NoEnvironmentProxy == 0});
        // The origin is the start address's own, so its entry's session, credentials and header
        // lines go with the request as with the entry's pages.
        const ProjectEntry* entry = project_->Entries.at(origin.entries.front());
        request.Cookies = cookies_;
        siteCredentials(entry, *preferences_, address, request.UserName, request.Password);
        if (entry) request.Headers = entry->Headers;
        // The counter gives each fetch its own file name.
        request.LocalFile = joinPath(tempDirectory_, "sitemap" + std::to_string(started_++) + ".tmp");
        request.MemoryBody = &file->body;
        request.MemoryBodyLimit = SitemapBytesMax;
        request.RedirectLimit = RobotsRedirectMax;
        file->start = now;
        file->ceilingMs =
            robotsFetchCeilingMs(preferences_->TimeOutSeconds, preferences_->Extra.MaxFetchSeconds);
        beginFetch(file->fetch, request, nullptr);
        file_ = std::move(file);
        return;
    }
}

// Gives -1 for no file or no ceiling and 0 once time is up: with a ceiling of 30000 and 12000
// spent, 18000 is left. Comparing before subtracting keeps the unsigned difference from wrapping.
std::int64_t SitemapReading::msLeft(std::uint32_t now) const {
    if (!file_ || file_->ceilingMs == 0) return -1;
    const std::uint32_t spent = ticksBetween(file_->start, now);
    return spent >= file_->ceilingMs ? 0 : static_cast<std::int64_t>(file_->ceilingMs - spent);
}

void SitemapReading::step(std::uint32_t now, bool aborted) {
    if (aborted) {
        if (file_) {
            cancelFetch(file_->fetch);
            removeFile(file_->request.LocalFile);
            file_.reset();
        }
        // Emptying the queues lets idle report true and leaves start nothing to open; addresses
        // already in found_ stay.
        for (Origin& origin : origins_) origin.due.clear();
        return;
    }
    if (!file_) return;
    const int result = stepFetch(file_->fetch);
    if (result == FetchPending) {
        // Without a ceiling msLeft is -1, which also returns here, so only an exact 0 gives the
        // file up.
        if (msLeft(now) != 0) return;
        cancelFetch(file_->fetch);  // a sitemap that never ends gives nothing
    } else if (result == FetchDone && file_->request.Status >= 200 && file_->request.Status < 300) {
        // This has to run before the clean-up below, which deletes the temporary file and the body
        // it reads. A failed fetch or a status outside 2xx skips it and adds nothing.
        ended(*file_);
    }
    removeFile(file_->request.LocalFile);
    file_.reset();
}

void SitemapReading::ended(File& file) {
    Origin& origin = origins_[file.origin];
    // Kept in a local because the view passed to sitemapText may point into it.
    const std::string fromFile = file.request.BodyInMemory ? std::string() : readHead(file.request.LocalFile);
    std::string xml;
    if (!sitemapText(file.request.BodyInMemory ? std::string_view(file.body) : fromFile, xml)) return;
    const SitemapContents contents = readSitemap(xml);
    for (const std::string& location : contents.Locations) {
        if (contents.Kind == SitemapKind::Index) {
            // Files named by an index join the same origin's queue, so they share its limit and
            // its check for repeats.
            if (const std::optional<std::string> address = fetchedForm(location)) offer(origin, *address);
            continue;
        }
        // Each address is recorded once per entry: three locations and two entries give six
        // records.
        for (const int entry : origin.entries) found_.push_back({location, entry});
    }
}

bool SitemapReading::idle() const {
    if (file_) return false;
    // An origin still waiting for its rules has nothing due, so it does not keep this from being
    // true.
    return std::none_of(origins_.begin(), origins_.end(), [](const Origin& o) { return !o.due.empty(); });
}

void SitemapReading::addWaits(WaitSet& waits, bool& wakeNow, std::uint32_t now) const {
    if (!file_) return;  // a file due starts when the crawl's connections are free
    // The fetch's waits are gathered apart so that a zero timeout can become wakeNow instead of
    // being merged into the shared set.
    WaitSet own;
    addFetchWaits(file_->fetch, own);
    // A remaining time of -1 sets no limit; otherwise the loop wakes by the ceiling even if the
    // server stays silent, and step can then end the fetch.
    if (const std::int64_t left = msLeft(now); left >= 0)
        own.limitTimeout(static_cast<int>(std::min<std::int64_t>(left, INT32_MAX)));
    if (own.TimeoutMs == 0) wakeNow = true;
    if (own.TimeoutMs > 0) waits.limitTimeout(own.TimeoutMs);
    waits.Descriptors.insert(waits.Descriptors.end(), own.Descriptors.begin(), own.Descriptors.end());
}

}  // namespace arv
