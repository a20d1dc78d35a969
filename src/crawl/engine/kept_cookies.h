// What a project keeps of a crawl's cookies for the next crawl (Project::KeepCookies): the whole
// jar, its persistent cookies only (the session's end with the crawl), or nothing (the jar beside
// the project is removed). Called when a crawl ends, and by the CLI after --save-cookies took the
// whole jar of the run.
#pragma once

#include <cstdint>
#include <string>

namespace arv {

class CookieJar;

// Writes jar to path as keep says, or removes the file at path for KeepNoCookies. False with error
// set when it could not be written or removed.
bool saveKeptCookies(const CookieJar& jar, const std::string& path, std::int16_t keep, std::string& error);

}  // namespace arv
