// The program-wide options: web browser, minimum free disk space, the crawl's connections,
// time-out and retries, the HTTP proxy, default HTTP credentials, the about box at start and the
// project file last used. One record, owned by the front end; its file is project/preferences_file.h.
#pragma once

#include <cstdint>
#include <string>

#include "project/extra_preferences.h"
#include "project/netrc.h"

namespace arv {

// Text maxima (bytes).
inline constexpr int PreferencesTextMax = 253;
inline constexpr int PreferencesReserved3Max = 257;
inline constexpr int LastProjectMax = 258;

struct Preferences {
    std::int16_t MinDiskSpaceMB = 10;  // units of 1,024,000 bytes
    std::string BrowserPath;           // command without arguments
    std::string ReservedText1;
    std::string ReservedText2;
    std::uint8_t ReservedByte = 0;
    std::int16_t TimeOutSeconds = 60;
    std::int16_t MaxRetries = 3;
    std::int16_t ReservedWord1 = 3;
    std::int16_t Connections = 7;
    std::string UserName;
    std::string Password;  // as typed; protected only in the file
    std::uint8_t ReservedFlag = 1;
    std::string ReservedText3;
    std::int16_t ReservedWord2 = 0;
    std::int16_t ReservedWord3 = 0;
    std::int16_t ReservedWord4 = 0;
    std::int16_t ReservedWord5 = 0;
    std::string LastProject;
    std::uint8_t UseProxy = 0;
    std::string ProxyAddress;
    std::int16_t ProxyPort = 0;
    std::int16_t ReservedWord6 = 0;
    std::uint8_t ShowAboutAtStart = 0;  // a file's value is kept as it was read

    // Not in the preferences file: kept in the text file beside it (project/extra_preferences.h).
    ExtraPreferences Extra;

    // For one run only, never stored: the proxy's password (from its address on the command line
    // or standard input), and whether the environment's proxies are refused (--no-proxy).
    std::string ProxyPassword;
    std::uint8_t NoEnvironmentProxy = 0;
    // The user's .netrc logins, for hosts given no credentials otherwise (project/netrc.h).
    NetrcLogins Netrc;

    bool operator==(const Preferences&) const = default;
};

// Every field to its default; the reserved texts take their fixed texts of the text table and
// BrowserPath is left empty (the front end fills it with detectBrowser).
void setDefaultPreferences(Preferences& preferences);

}  // namespace arv
