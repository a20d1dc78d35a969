// What a connection slot does with a body, decided in one place, and the one call that runs the
// chosen pass: over a fresh answer (in memory or in the slot's temporary file), over a stored copy
// reused without a fetch, or over a copy read again once robots.txt rules arrived.
// Not here: where the body came from, and what the crawl counts or logs of the outcome (the
// connection slot). Called by the connection slots.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crawl/passes/pass_context.h"
#include "crawl/store/link_record.h"

namespace arv {

enum class BodyPass {
    Store,  // stored as received
    Page,   // scanned and rewritten by the page pass
    Sheet,  // its links rewritten by the stylesheet pass
};

// What became of an address's body decides its pass.
struct BodyFacts {
    bool pageByName = false;    // not a binary by its extension
    bool storedAsPage = false;  // a binary by name whose stored copy an earlier crawl found a page
    bool answerIsHtml = false;  // the answer's Content-Type is text/html
    bool fresh = false;         // a body just received (not a kept copy or a 304's)
    std::string_view contentType;
    std::string_view localName;
    bool storedAsBinary = false;  // a page by name whose stored copy an earlier crawl found no page
};
// A fresh answer with a Content-Type is judged by it alone: HTML (or XHTML) is a page, a sheet by
// its type (or a .css name its type does not contradict), anything else is stored as received,
// whatever the name says. Without a type, and for a stored copy (whose type is not known without
// a fetch), the name decides, except where an earlier crawl found the copy to be the other
// kind; an answer (a 304's) that says text/html makes a page of a binary by name.
[[nodiscard]] BodyPass chooseBodyPass(const BodyFacts& facts);

// Where the pass reads the body: memory when path is empty.
struct PassInput {
    std::string_view memory;
    std::string path;
};

struct PassResult {
    PagePassOutcome outcome = PagePassOutcome::NotStored;
    int writeError = 0;                     // errno of a write of the stored copy that failed
    std::string title;                      // a page's title (at most titleCapacity - 2 bytes)
    std::vector<std::string> unsettled;     // followed before their hosts' robots.txt was in
    int droppedLinks = 0;                   // kept out by the address limit
    std::vector<LinkRecord*> namesPending;  // linked while their names awaited their answers
};

// Runs a Page or Sheet pass over input, storing at fetched/stored as processPage and
// processStylesheet do. context carries the crawl's settings; its out fields are set here.
PassResult runStoredPass(const PassInput& input, BodyPass pass, const CrawlItem& fetched,
                         const CrawlItem& stored, PagePassContext context, bool followLinks,
                         int titleCapacity);

}  // namespace arv
