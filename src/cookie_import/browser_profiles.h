// Which browser profile's cookie store to read: the profiles a browser keeps on this machine and
// the one it starts with. Firefox names them in profiles.ini and installs.ini (the default of an
// installation first, then the profile marked Default=1); Chromium keeps each in a folder of its
// configuration ("Default", "Profile 1", ...) that holds a Cookies database. Files only, no SQLite.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

enum class Browser { Firefox, Chromium };

struct BrowserProfile {
    std::string name;    // what the user types after "firefox:" or "chromium:"
    std::string folder;  // the profile's folder
    bool isDefault = false;
};

// Where the browsers keep their profiles: ~/.mozilla/firefox and $XDG_CONFIG_HOME/chromium
// (~/.config/chromium) by default.
struct BrowserPlaces {
    std::string firefox;
    std::string chromium;
};
BrowserPlaces defaultBrowserPlaces();

// One "name=value" setting of an ini file's section.
struct IniSetting {
    std::string section;
    std::string key;
    std::string value;
};
// Every setting of an ini text, in order; lines that are none are passed over.
std::vector<IniSetting> parseIni(std::string_view text);

// Firefox's profiles from the texts of profiles.ini and installs.ini (either may be empty), with
// folders resolved against root.
std::vector<BrowserProfile> firefoxProfiles(std::string_view profilesIni, std::string_view installsIni,
                                            const std::string& root);
// Every profile of the browser found below its place.
std::vector<BrowserProfile> findProfiles(Browser browser, const BrowserPlaces& places);

struct ProfileChoice {
    std::optional<BrowserProfile> profile;
    std::string error;  // when none: why, naming the profiles found
    std::string note;   // when a default was taken among several: which, and the others
};
// The profile wanted ("" for the default) among those found. A wanted name that holds a "/" is
// taken as the profile's folder itself.
ProfileChoice chooseProfile(Browser browser, const std::vector<BrowserProfile>& found,
                            std::string_view wanted);

std::string_view browserName(Browser browser);

}  // namespace arv
