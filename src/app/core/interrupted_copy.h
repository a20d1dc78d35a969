// Whether a project's copy was left by a crawl that did not end: a stop, a kill or a power cut
// leaves the crawl journal beside the link table (crawl/store/crawl_journal.h), which the next
// crawl goes on from. Asked by the main window when a project is opened, to offer to continue.
#pragma once

#include <string>

namespace arv {

struct Project;

[[nodiscard]] bool copyWasInterrupted(const Project& project, const std::string& projectFile);

}  // namespace arv
