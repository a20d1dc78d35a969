/*
 * Turns the exchanges kept during a crawl's fetches into WARC records, beside the folder copy.
 * openCrawlArchive starts the writer with a description of the crawl and, only on success,
 * publishes the archive through shared.archive. archiveFetch then passes each finished fetch to
 * record, which writes its answers in order and removes the spill file. closeCrawlArchive
 * withdraws the pointer and ends the writer. A failure on any of these paths goes through
 * noteArchiveFailure, which notes one stop per archive.
 */
#include "crawl/engine/crawl_archive.h"

#include <ctime>

#include "crawl/engine/connection_slot.h"
#include "crawl/polite/user_agent.h"
#include "http/fetch.h"
#include "platform/text_table.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "url/address_parser.h"

namespace arv {

namespace {

std::string warcDate(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return out;
}

// Drops the folder and a trailing ".krv": "jobs/site.krv" gives "site". A name that is just ".krv"
// is kept, since it is not longer than the suffix, and an empty one becomes "crawl".
std::string projectName(const std::string& projectFile) {
    const std::size_t slash = projectFile.rfind('/');
    std::string name = slash == std::string::npos ? projectFile : projectFile.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".krv") == 0) name.resize(name.size() - 4);
    return name.empty() ? std::string("crawl") : name;
}

const char* yesNo(int flag) { return flag != 0 ? "yes" : "no"; }

// One start address and what its crawl follows, for the warcinfo record.
std::string entryText(const ProjectEntry& entry) {
    // User name and password are taken out of the address first, so that they do not end up in the
    // warcinfo record.
    std::string text = withoutUserinfo(entry.Url);
    text += " (levels " + std::to_string(entry.MaxLevel);
    text += std::string(", other sites ") + yesNo(entry.ExternalLinks);
    text += std::string(", same directory only ") + yesNo(entry.SameDirectory);
    text += std::string(", images ") + yesNo(entry.IncludeImages);
    text += std::string(", audio ") + yesNo(entry.IncludeAudio);
    text += std::string(", video ") + yesNo(entry.IncludeVideo);
    text += std::string(", other files ") + yesNo(entry.IncludeOther);
    // The preference is stored negated: NoRequisites of 0 is written as "yes".
    text += std::string(", page requisites ") + yesNo(entry.NoRequisites == 0);
    text += std::string(", robots.txt ") + (entry.IgnoreRobots != 0 ? "ignored" : "honoured");
    if (!entry.IncludePatterns.empty()) text += ", include \"" + entry.IncludePatterns + "\"";
    if (!entry.ExcludePatterns.empty()) text += ", exclude \"" + entry.ExcludePatterns + "\"";
    return text + ")";
}

// Fills in only what every answer has. The payload fields stay at their defaults until
// writeRecords has decided that the body may be stored.
WarcExchange exchangeOf(const ArchivedExchange& answer) {
    WarcExchange exchange;
    exchange.targetUri = withoutUserinfo(answer.Target);
    exchange.ipAddress = answer.PeerAddress;
    exchange.date = answer.Date;
    exchange.request = answer.Request;
    exchange.responseHead = answer.ResponseHead;
    exchange.status = answer.Status;
    exchange.mime = answer.MediaType;
    return exchange;
}

}  // namespace

// With "jobs/site.krv" and a start of 0 the result is "jobs/site-19700101000000.warc.gz". A
// project file without a slash gives a name relative to the working directory.
std::string defaultArchivePath(const std::string& projectFile, std::time_t start) {
    std::tm utc{};
    gmtime_r(&start, &utc);
    // The stamp takes 14 digits and the terminating null.
    char stamp[20];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
    const std::size_t slash = projectFile.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : projectFile.substr(0, slash + 1);
    return folder + projectName(projectFile) + "-" + stamp + ".warc.gz";
}

bool CrawlArchive::open(const Project& project, const Preferences& preferences,
                        const std::string& projectFile, CrawlMode mode, const std::string& userAgent) {
    WarcInfo info;
    info.software = defaultUserAgent();
    info.fields.emplace_back("isPartOf", projectName(projectFile));
    if (!project.Description.empty()) info.fields.emplace_back("description", project.Description);
    info.fields.emplace_back("http-header-user-agent", userAgent);
    info.fields.emplace_back("arvenstow-mode", mode == CrawlMode::Update ? "update" : "rebuild");
    info.fields.emplace_back("arvenstow-http-version", preferences.Extra.Http10 != 0 ? "1.0" : "1.1");
    info.fields.emplace_back("arvenstow-max-addresses", std::to_string(preferences.Extra.MaxAddresses));
    // The field name repeats, once for each enabled entry; disabled entries leave no trace in the
    // record.
    for (const auto& entry : project.Entries)
        if (entry->Enabled) info.fields.emplace_back("arvenstow-start", entryText(*entry));
    const std::string path = !project.WebArchiveFile.empty()
                                 ? project.WebArchiveFile
                                 : defaultArchivePath(projectFile, std::time(nullptr));
    // A maximum size of zero or less means the writer's default, not an unlimited file.
    open_ = writer_.open(path, info,
                         project.WebArchiveMaxSize > 0 ? project.WebArchiveMaxSize : WarcDefaultMaxSize);
    return open_;
}

void CrawlArchive::prepare(FetchArchive& archive, const std::string& spillFile) const {
    archive.clear();
    archive.SpillFile = spillFile;
}

bool CrawlArchive::record(const FetchArchive& archive, int result, const std::optional<DateStamp>& copyDate) {
    const bool written = writeRecords(archive, result, copyDate);
    // Only after writeRecords, which hands the writer this file's path as the payload. It is
    // removed whether or not the records were written, so a failed archive leaves no spill files
    // behind.
    if (archive.Body.InFile) (void)removeFile(archive.SpillFile);
    return written;
}

bool CrawlArchive::writeRecords(const FetchArchive& archive, int result,
                                const std::optional<DateStamp>& copyDate) {
    if (!open_ || writer_.failed()) return false;
    for (std::size_t i = 0; i < archive.Exchanges.size(); ++i) {
        const ArchivedExchange& answer = archive.Exchanges[i];
        const bool last = i + 1 == archive.Exchanges.size();
        WarcExchange exchange = exchangeOf(answer);
        // A 304 brings no body of its own, so it is written as a revisit that names the stored
        // copy's date in UTC. Without a copyDate that reference is left empty.
        if (answer.Status == 304) {
            const std::string refersTo = copyDate ? warcDate(timeFromLocalStamp(*copyDate)) : std::string();
            if (!writer_.writeNotModified(exchange, refersTo)) return false;
            continue;
        }
        if (answer.HasPayload) {
            // A body broken off, cut at a ceiling or not kept whole is no message to replay.
            const FetchArchive::Payload& body = archive.Body;
            // The fetch keeps a single body, which belongs to its last exchange. For answers of
            // 301 then 200, a 301 marked HasPayload is skipped altogether, request included, while
            // one without the mark is written with its head alone.
            if (!last || result != FetchDone || !body.Complete) continue;
            if (body.InFile)
                exchange.payloadPath = archive.SpillFile;
            else
                exchange.payload = body.Bytes;
            exchange.payloadDigest = body.Digest;
            exchange.payloadLength = static_cast<std::int64_t>(body.Length);
            exchange.blockDigest = body.BlockDigest;
        }
        if (!writer_.writeExchange(exchange)) return false;
    }
    return true;
}

bool CrawlArchive::close() {
    // Nothing is open after a failed open or an earlier close, so the call only reports whether
    // the writer has failed; repeating it is harmless.
    if (!open_) return !writer_.failed();
    open_ = false;
    return writer_.close();
}

std::string CrawlArchive::failure() const {
    if (!writer_.failed()) return {};
    return formatText(TextStopArchiveNotWritten, writer_.error().c_str());
}

namespace {

// After a failure every further record call returns false as well; failureTold keeps those from
// noting the stop again.
void noteArchiveFailure(CrawlShared& shared, CrawlArchive& archive) {
    if (archive.failureTold || archive.failure().empty()) return;
    archive.failureTold = true;
    noteStop(shared, CrawlStop::ArchiveNotWritten, archive.failure());
}

}  // namespace

bool openCrawlArchive(CrawlShared& shared, CrawlArchive& archive, CrawlMode mode,
                      const std::string& userAgent) {
    if (shared.project == nullptr || shared.project->WebArchive == 0) return false;
    if (!archive.open(*shared.project, *shared.preferences, shared.projectFile, mode, userAgent)) {
        noteArchiveFailure(shared, archive);
        return false;
    }
    // Set only once the archive is open, because archiveFetch takes a non-null pointer as its sign
    // to record.
    shared.archive = &archive;
    return true;
}

void closeCrawlArchive(CrawlShared& shared, CrawlArchive& archive) {
    // Cleared before closing, so a later archiveFetch does nothing instead of reaching an ended
    // archive.
    shared.archive = nullptr;
    if (!archive.close()) noteArchiveFailure(shared, archive);
}

void archiveFetch(CrawlShared& shared, const FetchArchive& archive, int result,
                  const std::optional<DateStamp>& copyDate) {
    CrawlArchive* crawlArchive = shared.archive;
    if (crawlArchive && !crawlArchive->record(archive, result, copyDate))
        noteArchiveFailure(shared, *crawlArchive);
}

}  // namespace arv
