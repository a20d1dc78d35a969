/*
 * Picks the login for a request by falling through its sources in order and writing into the
 * caller's two strings; siteCredentials ends with netrcCredentials, which acts only while both are
 * empty.
 */
#include "crawl/polite/site_credentials.h"

#include "project/netrc.h"
#include "project/preferences.h"
#include "project/project.h"
#include "url/address_parser.h"
#include "url/origin.h"

namespace arv {

void siteCredentials(const ProjectEntry* entry, const Preferences& preferences, std::string_view address,
                     std::string& userName, std::string& password) {
    // Both halves must be filled: a user name without a password falls through to the next source.
    if (entry && !entry->UserName.empty() && !entry->Password.empty()) {
        userName = entry->UserName;
        password = entry->Password;
    } else if (entry && addressCredentials(entry->Url, userName, password) && !password.empty()) {
        // The start address's own "user:password@": for the entry's sites like the pair above.
    } else {
        userName = preferences.UserName;
        password = preferences.Password;
    }
    netrcCredentials(preferences, address, userName, password);
}

void netrcCredentials(const Preferences& preferences, std::string_view address, std::string& userName,
                      std::string& password) {
    // A user name alone is enough to keep .netrc out.
    if (!userName.empty() || !password.empty()) return;
    std::string host;
    int port = 0;
    addressHostPort(address, host, port);
    (void)netrcLogin(preferences.Netrc, host, userName, password);
}

}  // namespace arv
