/*
 * Keeps the project object, its file and the remembered LastProject in step, and prepares the
 * preferences at start. ProjectFileName must be set before opening or saving, since both take the
 * path from the document. The browser lookup mirrors a shell's PATH search, and its signature fits
 * the commandExists argument of the start-up sequence.
 */
#include "app/core/project_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/browser.h"
#include "project/extra_preferences.h"
#include "project/preferences_file.h"
#include "project/project_file.h"

namespace arv {

namespace {

// LastProject holds at most LastProjectMax bytes; a longer name cut to fit would name another
// file, so such a project is not reopened at the next start.
void rememberLastProject(Preferences& preferences, const std::string& fileName) {
    if (fileName.size() <= static_cast<std::size_t>(LastProjectMax))
        preferences.LastProject = fileName;
    else
        preferences.LastProject.clear();
}

}  // namespace

int openProjectFile(ProjectDocument& document, Preferences& preferences) {
    // The old project is destroyed here, before the read is tried, so pointers into it dangle even
    // when opening fails.
    document.project = createNewProjectState();
    document.Modified = false;
    if (document.ProjectFileName.empty()) return 0;
    int result = readProjectFile(document.ProjectFileName, *document.project);
    if (result) rememberLastProject(preferences, document.ProjectFileName);
    return result;
}

int saveProjectFile(ProjectDocument& document, Preferences& preferences) {
    if (document.ProjectFileName.empty()) return 0;
    int result = writeProjectFile(document.ProjectFileName, *document.project);
    // A failed write leaves Modified set, so the changes still count as unsaved.
    if (result) {
        document.Modified = false;
        rememberLastProject(preferences, document.ProjectFileName);
    }
    return result;
}

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // Directories usually carry execute permission too, so access alone would accept them; hence
    // the regular-file test.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool browserCommandExists(std::string_view command) {
    std::vector<std::string> argv = splitCommandLine(command);
    if (argv.empty() || argv[0].empty()) return false;
    const std::string& program = argv[0];
    if (program.find('/') != std::string::npos) return isExecutableFile(program);
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty PATH element means the current directory: "/bin::/usr/bin" tries /bin, then
        // "./", then /usr/bin.
        const std::string candidate = (dir.empty() ? std::string("./") : std::string(dir) + "/") + program;
        if (isExecutableFile(candidate)) return true;
        // Must come before the prefix is removed: npos + 1 wraps to 0, and the last directory
        // would be tried forever.
        if (colon == std::string_view::npos) return false;
        dirs.remove_prefix(colon + 1);
    }
}

bool loadStartupPreferences(Preferences& preferences, const std::string& path,
                            const std::function<std::string()>& detect,
                            const std::function<bool(std::string_view)>& commandExists) {
    setDefaultPreferences(preferences);
    preferences.BrowserPath = detect();
    // The CLI reads and writes the same two files (project/preferences_file.h).
    (void)readExtraPreferencesFile(preferences.Extra, extraPreferencesFilePath());  // missing: defaults
    bool read = readPreferencesFile(preferences, path);
    // The file can replace the detected browser, so the check has to follow the read; after a
    // failed read commandExists is not called.
    if (read && !commandExists(preferences.BrowserPath)) preferences.BrowserPath = detect();
    return read;
}

}  // namespace arv
