// Where the program keeps its own per-user files (preferences, host-name cache, password key):
// $ARVENSTOW_CONFIG_DIR, else $XDG_CONFIG_HOME/arvenstow, else ~/.config/arvenstow, or the
// directory a front end sets (the CLI's --config-dir). The directory is created, mode 0700, only
// when something is first written there. Also the default base directory of a new project.
// Called by the preferences file, the secrets key, the host cache and both front ends.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// A non-empty directory replaces the environment's choice; an empty one removes the override.
void setConfigDirectoryOverride(std::string_view directory);

// The configuration directory, without a trailing "/". Empty only when neither the environment
// nor the password database names a home directory.
std::string configDirectory();

// The configuration directory joined with a file name.
std::string configFilePath(std::string_view name);

// Creates the configuration directory with its missing levels (new levels get mode 0700). True
// when it exists as a directory afterwards.
[[nodiscard]] bool ensureConfigDirectory();

// The user's home directory: $HOME, else the password database's entry; empty when unknown.
std::string homeDirectory();

// The base download directory of a new project: the home directory joined with the default folder
// name of the text table.
std::string defaultBaseDirectory();

// Creates a directory path with all missing levels, each new one with the given mode. True when
// path is a directory afterwards.
[[nodiscard]] bool makeDirectoryPath(const std::string& path, unsigned mode);

}  // namespace arv
