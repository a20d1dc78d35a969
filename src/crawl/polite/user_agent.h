// The User-Agent a crawl announces itself with: the program's name and version ("Arvenstow/0.1.0")
// unless the user-agent preference names another text. robots.txt groups are matched on the
// leading product token of whichever text is sent.
#pragma once

#include <string>

namespace arv {

struct ExtraPreferences;

// "Arvenstow/<version>".
std::string defaultUserAgent();
// The preference's text when it has one, else defaultUserAgent().
std::string crawlUserAgent(const ExtraPreferences& extra);

}  // namespace arv
