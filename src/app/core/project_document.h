// The main window's document without the toolkit: the one current project, its file name and the
// modified flag, with the two operations that read and write the file (and keep the preferences'
// LastProject in step), and the preferences' start-up sequence. The Qt main window adds the
// questions, file dialogs and status texts around them. Called by TFMain and its tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "project/preferences.h"
#include "project/project.h"

namespace arv {

struct ProjectDocument {
    std::unique_ptr<Project> project = createNewProjectState();
    std::string ProjectFileName;  // empty: never read from or written to a file
    bool Modified = false;
};

// Replaces the project by a new one and reads ProjectFileName into it (an empty or unreadable file
// leaves the new empty project under that name). Modified is cleared. On success LastProject
// becomes ProjectFileName (emptied when the name is longer than LastProject holds). Answers the
// read's result.
int openProjectFile(ProjectDocument& document, Preferences& preferences);

// Writes the project to ProjectFileName; on success clears Modified and sets LastProject as
// openProjectFile does. Answers
// the write's result (0 also for an empty file name).
int saveProjectFile(ProjectDocument& document, Preferences& preferences);

// True when the browser command's program can be started: a path naming an executable file, or a
// bare name found in PATH.
bool browserCommandExists(std::string_view command);

// The preferences at start: defaults with the detected browser, the extra preferences of the
// configuration directory, then the file at path; when the
// file was read but its BrowserPath names no program, the browser is detected again (empty when
// nothing is found). Answers whether the file was read.
bool loadStartupPreferences(Preferences& preferences, const std::string& path,
                            const std::function<std::string()>& detect,
                            const std::function<bool(std::string_view)>& commandExists);

}  // namespace arv
