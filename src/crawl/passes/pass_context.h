// What every pass over a body gets and gives back: the link context of the crawl with the
// pass's own settings (emails, the temporary directory, the pump of the user interface), and what
// became of the stored copy. Shared by the page pass and the stylesheet pass; filled by the
// connection slot.
#pragma once

#include <functional>
#include <string>

#include "crawl/links/link_judgement.h"

namespace arv {

struct EmailCollection;

// A page pass that writes nothing itself leaves its stored page here, for the crawl's writer
// thread: the place it belongs at, and its whole bytes.
struct PageHandOver {
    std::string path;
    std::string bytes;
    bool filled = false;  // the pass ended well and left the page here
};

struct PagePassContext : LinkContext {
    std::string projectFile;            // names the directory in SingleDirectory mode
    EmailCollection* emails = nullptr;  // null or disabled: no scan
    // Called every PagePassCheckInterval bytes, before the abort flag (net/network.h) is read;
    // the user interface processes its pending events here.
    std::function<void()> letUserInterfaceRun;
    // Where a page that replaces a stored one is written before it is renamed into place: the
    // crawl's private temporary directory, so a crawl that dies leaves nothing among the stored
    // files. Empty: beside the stored page.
    std::string tempDirectory;
    // Out: the errno of a write of the stored page that failed (0: none failed).
    int writeError = 0;
    // Set: the page pass opens no file; the outcome Stored means the page was left here whole.
    PageHandOver* handOver = nullptr;
};

// What became of the stored page.
enum class PagePassOutcome {
    Stored,     // the new page is in place
    Aborted,    // the abort flag ended the pass: no new page, an earlier one stands
    NotStored,  // the fetched file could not be read or the page not written: no new page
};

}  // namespace arv
