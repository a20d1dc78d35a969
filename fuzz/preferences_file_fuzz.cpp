// libFuzzer target: the preferences file reader over arbitrary file contents. A file it accepts
// is written again (when it holds no password, which cannot be protected without a key here) and
// must read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_temp_dir.h"
#include "platform/config_directory.h"
#include "project/preferences.h"
#include "project/preferences_file.h"

namespace {

// Round-trips the record through two scratch files: input is read over a defaulted record, written
// out, then read over a second defaulted record and compared. The comparison is split into texts
// and numbers; Password is in neither, because the entry point requires it to be empty on both
// sides. A mismatch aborts, while input that the reader or writer refuses simply ends the run.
bool sameTexts(const arv::Preferences& a, const arv::Preferences& b) {
    return a.BrowserPath == b.BrowserPath && a.ReservedText1 == b.ReservedText1 &&
           a.ReservedText2 == b.ReservedText2 && a.UserName == b.UserName &&
           a.ReservedText3 == b.ReservedText3 && a.LastProject == b.LastProject &&
           a.ProxyAddress == b.ProxyAddress;
}

bool sameNumbers(const arv::Preferences& a, const arv::Preferences& b) {
    // A field added to the record has to join this list or the one in sameTexts, otherwise its
    // loss in a round trip goes unnoticed.
    return a.MinDiskSpaceMB == b.MinDiskSpaceMB && a.ReservedByte == b.ReservedByte &&
           a.TimeOutSeconds == b.TimeOutSeconds && a.MaxRetries == b.MaxRetries &&
           a.ReservedWord1 == b.ReservedWord1 && a.Connections == b.Connections &&
           a.ReservedFlag == b.ReservedFlag && a.ReservedWord2 == b.ReservedWord2 &&
           a.ReservedWord3 == b.ReservedWord3 && a.ReservedWord4 == b.ReservedWord4 &&
           a.ReservedWord5 == b.ReservedWord5 && a.UseProxy == b.UseProxy && a.ProxyPort == b.ProxyPort &&
           a.ReservedWord6 == b.ReservedWord6 && a.ShowAboutAtStart == b.ShowAboutAtStart;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& dir = arv::fuzz::FuzzTempDir::instance();
    arv::setConfigDirectoryOverride(dir.file("config"));
    if (!dir.writeFile("in.prf", data, size)) return 0;

    arv::Preferences preferences;
    arv::setDefaultPreferences(preferences);
    // The order matters: Password means something only after a successful read, and nothing is
    // written unless it is empty.
    if (arv::readPreferencesFile(preferences, dir.file("in.prf")) && preferences.Password.empty() &&
        arv::writePreferencesFile(preferences, dir.file("out.prf"))) {
        arv::Preferences again;
        // Same starting values as the first record, so a field that neither read sets still
        // compares equal.
        arv::setDefaultPreferences(again);
        if (!arv::readPreferencesFile(again, dir.file("out.prf")) || !again.Password.empty() ||
            !sameTexts(again, preferences) || !sameNumbers(again, preferences))
            std::abort();
    }
    dir.clear();
    return 0;
}
