#include "cookie_import/browser_profiles.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "support/paths.h"
#include "support/regular_file.h"

namespace arv {

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A small settings file, whole; empty when there is none.
std::string readSmallFile(const std::string& path) {
    constexpr std::size_t Limit = 1 << 20;
    const OpenedForReading opened = openRegularFile(path);
    if (opened.fd < 0) return {};
    std::string text;
    char block[8192];
    for (;;) {
        const ssize_t n = ::read(opened.fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > Limit) break;
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(opened.fd);
    return text;
}

std::string folderOf(const std::string& root, std::string_view path, bool relative) {
    if (!relative || (!path.empty() && path.front() == '/')) return std::string(path);
    return joinPath(root, path);
}

std::string listed(const std::vector<BrowserProfile>& found) {
    std::string names;
    for (const BrowserProfile& profile : found) names += (names.empty() ? "" : ", ") + profile.name;
    return names;
}

std::vector<BrowserProfile> chromiumProfiles(const std::string& root) {
    std::vector<BrowserProfile> found;
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr) return found;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        const std::string folder = joinPath(root, name);
        if (!fileExists(joinPath(folder, "Cookies")) && !fileExists(joinPath(folder, "Network/Cookies")))
            continue;
        found.push_back({name, folder, name == "Default"});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const BrowserProfile& a, const BrowserProfile& b) { return a.name < b.name; });
    return found;
}

}  // namespace

std::string_view browserName(Browser browser) { return browser == Browser::Firefox ? "firefox" : "chromium"; }

BrowserPlaces defaultBrowserPlaces() {
    const char* home = std::getenv("HOME");
    const std::string homeDir = home != nullptr ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string configDir =
        config != nullptr && config[0] == '/' ? config : joinPath(homeDir, ".config");
    return {joinPath(homeDir, ".mozilla/firefox"), joinPath(configDir, "chromium")};
}

std::vector<IniSetting> parseIni(std::string_view text) {
    std::vector<IniSetting> settings;
    std::string section;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            section =
                close == std::string_view::npos ? std::string() : std::string(line.substr(1, close - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || section.empty()) continue;
        settings.push_back({section, std::string(trimmed(line.substr(0, equals))),
                            std::string(trimmed(line.substr(equals + 1)))});
    }
    return settings;
}

std::vector<BrowserProfile> firefoxProfiles(std::string_view profilesIni, std::string_view installsIni,
                                            const std::string& root) {
    struct Entry {
        std::string name, path;
        bool relative = true, marked = false;
    };
    std::vector<std::pair<std::string, Entry>> sections;
    std::vector<std::string> installDefaults;  // paths, as written
    const auto note = [&](const IniSetting& s) {
        if (s.section.starts_with("Install")) {
            if (s.key == "Default") installDefaults.push_back(s.value);
            return;
        }
        if (!s.section.starts_with("Profile")) return;
        auto it = std::find_if(sections.begin(), sections.end(),
                               [&](const auto& e) { return e.first == s.section; });
        if (it == sections.end()) it = sections.insert(sections.end(), {s.section, Entry{}});
        if (s.key == "Name") it->second.name = s.value;
        if (s.key == "Path") it->second.path = s.value;
        if (s.key == "IsRelative") it->second.relative = s.value != "0";
        if (s.key == "Default") it->second.marked = s.value == "1";
    };
    // installs.ini names each installation's default by its path, in sections of their own.
    for (const IniSetting& s : parseIni(installsIni))
        if (s.key == "Default") installDefaults.push_back(s.value);
    for (const IniSetting& s : parseIni(profilesIni)) note(s);

    std::vector<BrowserProfile> found;
    for (const auto& [section, entry] : sections) {
        if (entry.path.empty()) continue;
        const bool installDefault =
            std::find(installDefaults.begin(), installDefaults.end(), entry.path) != installDefaults.end();
        found.push_back({entry.name.empty() ? entry.path : entry.name,
                         folderOf(root, entry.path, entry.relative), installDefault});
    }
    // Without an installation's default, the profile marked Default=1 is the one Firefox starts.
    if (std::none_of(found.begin(), found.end(), [](const BrowserProfile& p) { return p.isDefault; })) {
        std::size_t at = 0;
        for (const auto& [section, entry] : sections) {
            if (entry.path.empty()) continue;
            if (entry.marked) found[at].isDefault = true;
            ++at;
        }
    }
    // Two defaults (two installations) make the first one the answer.
    bool seen = false;
    for (BrowserProfile& profile : found) {
        if (profile.isDefault && seen) profile.isDefault = false;
        seen = seen || profile.isDefault;
    }
    return found;
}

std::vector<BrowserProfile> findProfiles(Browser browser, const BrowserPlaces& places) {
    if (browser == Browser::Chromium) return chromiumProfiles(places.chromium);
    return firefoxProfiles(readSmallFile(joinPath(places.firefox, "profiles.ini")),
                           readSmallFile(joinPath(places.firefox, "installs.ini")), places.firefox);
}

ProfileChoice chooseProfile(Browser browser, const std::vector<BrowserProfile>& found,
                            std::string_view wanted) {
    const std::string browserText(browserName(browser));
    ProfileChoice choice;
    if (wanted.find('/') != std::string_view::npos) {
        if (!directoryExists(std::string(wanted))) {
            choice.error = browserText + ": no profile folder " + std::string(wanted);
            return choice;
        }
        choice.profile = BrowserProfile{std::string(wanted), std::string(wanted), false};
        return choice;
    }
    if (found.empty()) {
        choice.error = "no " + browserText + " profile was found";
        return choice;
    }
    if (!wanted.empty()) {
        for (const BrowserProfile& profile : found)
            if (profile.name == wanted) choice.profile = profile;
        if (!choice.profile)
            choice.error =
                browserText + " has no profile " + std::string(wanted) + "; profiles found: " + listed(found);
        return choice;
    }
    const auto marked =
        std::find_if(found.begin(), found.end(), [](const BrowserProfile& p) { return p.isDefault; });
    if (marked != found.end()) {
        choice.profile = *marked;
    } else if (found.size() == 1) {
        choice.profile = found.front();
    } else {
        choice.error = browserText + " has several profiles and none is the default: " + listed(found) +
                       "; name one as " + browserText + ":PROFILE";
        return choice;
    }
    if (found.size() > 1)
        choice.note = browserText + ": the cookies of profile " + choice.profile->name +
                      " (profiles found: " + listed(found) + ")";
    return choice;
}

}  // namespace arv
