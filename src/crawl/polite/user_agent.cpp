/*
 * Chooses the crawl's User-Agent text; a build that defines no ARV_VERSION still compiles and
 * announces version 0.
 */
#include "crawl/polite/user_agent.h"

#include "project/extra_preferences.h"

#ifndef ARV_VERSION
#define ARV_VERSION "0"
#endif

namespace arv {

std::string defaultUserAgent() { return std::string("Arvenstow/") + ARV_VERSION; }

std::string crawlUserAgent(const ExtraPreferences& extra) {
    return extra.UserAgent.empty() ? defaultUserAgent() : extra.UserAgent;
}

}  // namespace arv
