// The seam between a crawl and whatever shows it. A crawl (crawl_run.h) runs as a loop on the
// caller's thread; once per pass it hands its display state to a CrawlFrontEnd, lets the front end
// handle its input (where the user may cancel or change the connection count through
// CrawlControl) and, when nothing is ready, lets the front end wait on the descriptors the busy
// fetches wait on. The desktop progress dialog, the command-line progress display and the tests'
// scripted front end each implement it. Plain C++: no toolkit types cross this header.
//
// Also here: CrawlMode, the crawl's result record and runCrawl, the one entry point both front
// ends call.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

struct Project;
struct Preferences;

enum class CrawlMode : int {
    Update = 0,   // load the link table, fetch only what is new, failed or old
    Rebuild = 1,  // start from an empty table and fetch everything
};

inline constexpr int MaxConnections = 100;

// What a front end may do to a running crawl. Only valid during CrawlFrontEnd::pump, between two
// passes of the loop; the crawl reads the new values at its next test.
class CrawlControl {
public:
    virtual ~CrawlControl() = default;
    // Sets the abort flag: fetches in flight fail at their next step, the crawl drains and ends
    // normally (table saved, index written, summary). Asking the user first is the front end's job.
    virtual void cancel() = 0;
    // A cancel that a stop signal asked for: the copy says it was interrupted.
    virtual void interrupt() { cancel(); }
    // A second stop while the crawl is stopping: what can be left for the next run (passing the
    // stored pages again to point links at the web) is not done or is ended, and the crawl ends
    // with the table, journal and log written; nothing waits on the network.
    virtual void stopAtOnce() { interrupt(); }
    virtual bool cancelled() const = 0;
    virtual int connections() const = 0;
    // Clamped to 1..MaxConnections. Slots above a lowered count finish their address and idle.
    virtual void setConnections(int n) = 0;
    // Around a question the front end asks during the crawl: the time the user takes to answer
    // is left out of the crawl's elapsed time. Pairs do not nest.
    virtual void pauseClock() {}
    virtual void resumeClock() {}
};

// Labels and progress bar as the crawl computes them once per pass.
struct CrawlDisplay {
    std::string times;   // elapsed, and remaining once anything was processed
    std::string counts;  // fetched / addresses so far / failed / waiting [/ e-mail addresses]
    int progressMaximum = 100;
    int progressPosition = 100;
    // The raw numbers behind the texts, for front ends that draw their own.
    std::uint32_t elapsedMs = 0;
    std::int64_t remainingMs = -1;  // -1 until something was processed
    int processed = 0;
    int fetched = 0;
    int failed = 0;
    int waiting = 0;  // queued and not yet taken up by a connection
    int totalQueued = 0;
    int emailsFound = -1;  // -1 without e-mail extraction
    int connections = 0;
    // The bodies' bytes as received (before any content coding is undone), summed over every
    // fetch of an address so far (robots.txt, read on the side, is not among them).
    std::int64_t bytesReceived = 0;
};

// What the crawl waits on when a pass found nothing to do: the descriptors of the busy fetches
// and the resolver, and the longest wait in milliseconds. A front end adds its own input and
// makes one poll() (or sleeps in its event loop on the same descriptors); it may return early.
// A front end that polled leaves the descriptors' revents and sets answered (waitForActivity
// does both), which spares the crawl asking them again; otherwise the crawl asks itself.
struct CrawlWait {
    std::vector<pollfd> descriptors;
    int timeoutMs = 0;
    bool answered = false;
    // waitForActivity's one list of descriptors and extra, kept from wait to wait: a wait happens
    // every idle pass and allocates nothing.
    std::vector<pollfd> merged;
};

// Waits in one poll() on wait's descriptors plus extra (may be empty); answers poll's result.
// Fills the revents of both and, when the poll succeeded, sets wait.answered. The default way
// for a front end without an event loop of its own.
int waitForActivity(CrawlWait& wait, std::vector<pollfd>* extra = nullptr);

enum class MessageKind { Information, Warning, Error };

// The small "Processing" view of a long work function (the removal of unreferenced files).
class ProcessingView {
public:
    virtual ~ProcessingView() = default;
    virtual void setCaption(std::string_view text) = 0;
    virtual void setLabel(std::string_view text) = 0;
    virtual void setProgress(int percent) = 0;  // 0..100
};

class CrawlFrontEnd {
public:
    virtual ~CrawlFrontEnd() = default;

    // The crawl is about to start its loop: caption of the progress view, and the connection
    // count the user starts from.
    virtual void begin(std::string_view caption, int connections) = 0;
    // Once per pass: let the user interface handle its input. The crawl passes wait only when no
    // slot can make progress without the network; the front end then waits at most
    // wait.timeoutMs for a descriptor or its own input (waitForActivity does that). With an
    // empty timeout it must not wait.
    virtual void pump(CrawlControl& control, CrawlWait& wait) = 0;
    virtual void showDisplay(const CrawlDisplay& display) = 0;

    // One row per busy connection, kept as a list: rows are appended at the end, changed in
    // place and removed from the end. The crawl only writes rows whose text changed.
    virtual void appendRow(std::string_view location, std::string_view status) = 0;
    virtual void setRow(int row, std::string_view location, std::string_view status) = 0;
    virtual void removeLastRow() = 0;
    virtual void clearRows() = 0;

    // A Yes/No question; true for Yes.
    virtual bool askYesNo(std::string_view caption, std::string_view question) = 0;
    // The question whether to remove the stored files a crawl no longer reaches; files are their
    // paths inside the base directory. True to remove them. A plain Yes/No question unless the
    // front end can show the list.
    virtual bool askRemoveFiles(std::string_view caption, std::string_view question,
                                const std::vector<std::string>& files) {
        (void)files;
        return askYesNo(caption, question);
    }
    // An address failed; reason in a few words. Called as it happens, so a front end may list
    // the failures; the log has them too.
    virtual void noteFailure(std::string_view address, std::string_view reason) {
        (void)address;
        (void)reason;
    }
    virtual void showMessage(std::string_view caption, std::string_view text, MessageKind kind) = 0;
    // The closing summary of a crawl that ran; shown as an information message unless the front
    // end has a better place for it.
    virtual void showSummary(std::string_view caption, std::string_view text) {
        showMessage(caption, text, MessageKind::Information);
    }

    // Runs work inside the front end's processing view and answers its result. The work runs
    // without pumping; the view only shows what work writes to it.
    virtual int runWithProgress(const std::function<int(ProcessingView&)>& work) = 0;

    // The crawl has ended; the progress view may close.
    virtual void end() = 0;
};

// Why a crawl ended before every address was fetched, or stopped following links. A copy with
// any reason but None is incomplete, and the summary and the log say why.
enum class CrawlStop : int {
    None = 0,              // ran to its end
    Cancelled = 1,         // the user cancelled (or Ctrl-C)
    DiskFull = 2,          // a write found no space left on the device
    MinimumFreeSpace = 3,  // the free space fell below the preferences' minimum
    LimitReached = 4,      // a limit stopped links being followed (the detail names it)
    WriteFailed = 5,       // a write failed for another reason (the detail holds the system's text)
    TooManyRequests = 6,   // a host answered every request with 429 (the detail names the host)
    // A host's robots.txt could not be read, so nothing there was fetched (the detail is the whole
    // reason); the rest of the crawl goes on.
    RobotsUnreadable = 7,
    // A host answered every request with 503 and a Retry-After (the detail names the host).
    ServiceUnavailable = 8,
    // A report the user relies on (log, index page, link table) could not be written (the detail
    // names the file and why); written at the end, it stops nothing.
    ReportNotWritten = 9,
    // The web archive could not be written (the detail says where and why): it ends there, and
    // the folder copy goes on.
    ArchiveNotWritten = 10,
    Interrupted = 11,  // a stop signal, as a cancel
    // A budget of the whole crawl ran out, stopping it as a signal does (the detail is the limit
    // in words: "10.0 MB", "60").
    ByteLimit = 12,
    DurationLimit = 13,
    // An entry's form login did not succeed (the detail is the login page): nothing was fetched.
    LoginFailed = 14,
};

// A stop that leaves the rest of the crawl running: every other one ends it.
[[nodiscard]] constexpr bool stopEndsCrawl(CrawlStop stop) {
    return stop != CrawlStop::None && stop != CrawlStop::LimitReached &&
           stop != CrawlStop::RobotsUnreadable && stop != CrawlStop::ReportNotWritten &&
           stop != CrawlStop::ArchiveNotWritten;
}

// What became of a crawl's addresses, as the summary tells it.
struct CrawlCounts {
    int processed = 0;  // addresses taken up and finished
    int stored = 0;     // fetched and stored
    int current = 0;    // stored copies kept: recent enough, or not modified on the server
    int failed = 0;
    int cancelled = 0;      // under way at a cancel, so not fetched
    int removed = 0;        // files removed as no longer linked
    int emailsFound = -1;   // -1 without e-mail extraction
    int fetched = 0;        // stored + current
    int robotsRefused = 0;  // addresses robots.txt refused, each once
};

// Figures of a crawl that ran, for the caller (the summary the user saw, in numbers): the counts,
// with emailsFound 0 without e-mail extraction.
struct CrawlResult : CrawlCounts {
    CrawlResult() { emailsFound = 0; }
    int ran = 0;                         // 1 when the crawl ran, 0 when it was refused
    bool aborted = false;                // ended early: any stop reason that stopEndsCrawl
    CrawlStop stop = CrawlStop::None;    // why the copy is incomplete, None when it is not
    std::string stopReason;              // that reason as the summary and the log name it
    CrawlMode mode = CrawlMode::Update;  // the mode that ran (an Update without table runs Rebuild)
    std::uint32_t elapsedMs = 0;         // without the time questions waited for an answer
    std::int64_t connectionsOpened = 0;  // connections made (HTTP/1.1 counts; 0 in HTTP/1.0 mode)
    std::int64_t connectionsReused = 0;  // requests sent on a kept connection
    std::string summary;                 // the summary text shown at the end
    std::string refusal;                 // why it was refused (also shown through showMessage)
};

// Downloads or updates the whole project. projectFile is the project's file path (the crawl's own
// files are named after it); an empty one refuses the crawl. The project is changed in memory only
// (missing "http://" of entries, descriptions from titles, an empty base directory filled in).
// Answers 1 when the crawl ran, 0 when it was refused.
int runCrawl(Project& project, const Preferences& preferences, const std::string& projectFile, CrawlMode mode,
             CrawlFrontEnd& frontEnd, CrawlResult* result = nullptr);

}  // namespace arv
