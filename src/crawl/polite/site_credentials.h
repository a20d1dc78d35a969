// The user name and password a request to an entry's own site carries, for the crawl's pages and
// the sitemaps it reads alike. Whether an address is the entry's site is the caller's to decide.
#pragma once

#include <string>
#include <string_view>

namespace arv {

struct ProjectEntry;
struct Preferences;

// The entry's own pair, else the "user:password@" of its start address, else the preferences'
// pair; then, when all of these are empty, the .netrc login for the address's host.
void siteCredentials(const ProjectEntry* entry, const Preferences& preferences, std::string_view address,
                     std::string& userName, std::string& password);

// The .netrc login for the address's host when userName and password are both empty: the file
// names the host it is for, so it holds for any site.
void netrcCredentials(const Preferences& preferences, std::string_view address, std::string& userName,
                      std::string& password);

}  // namespace arv
