// The preferences file: the 20-character signature of the text table, then every field of
// Preferences in record order (Preferences::Extra lives in a file of its own) (little-endian numbers, counted
// texts). The password is stored protected (platform/secrets.h). Saving writes beside the old file and
// renames, so a failed save leaves the previous file as it was. Called by both front ends at start and exit.
#pragma once

#include <string>

#include "project/preferences.h"

namespace arv {

// True when the file was opened and its signature matched; the fields are then read in place,
// those whose bytes are missing keeping their values. False otherwise, preferences untouched.
[[nodiscard]] bool readPreferencesFile(Preferences& preferences, const std::string& path);

// True when every byte reached the file and it replaced the old one. False when the file cannot be
// created, a write failed, or the password cannot be protected (it is never stored in the clear).
// Texts are cut to the lengths the reader accepts.
[[nodiscard]] bool writePreferencesFile(const Preferences& preferences, const std::string& path);

// The preferences file of the configuration directory.
std::string preferencesFilePath();
// setDefaultPreferences, then the file of the configuration directory when there is one, and the
// extra preferences beside it. Answers whether the preferences file itself was read.
bool loadPreferences(Preferences& preferences);
// Writes the file of the configuration directory, creating the directory first, and the extra
// preferences beside it.
[[nodiscard]] bool savePreferences(const Preferences& preferences);

}  // namespace arv
