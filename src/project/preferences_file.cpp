/*
 * Stores the program's options as one binary record and pairs it with the text file of extra
 * options on load and save. The record carries no field names, so readPreferencesFile and
 * writePreferencesFile must pass through the same fields in the same order, with the same widths
 * and capacities. loadPreferences sets the defaults before it reads, and savePreferences creates
 * the directory before it writes.
 */
#include "project/preferences_file.h"

#include <optional>

#include "platform/config_directory.h"
#include "platform/secrets.h"
#include "platform/text_table.h"
#include "support/record_file_stream.h"

namespace arv {

namespace {

// Reader capacities, terminator counted: a text comes back when it holds at most capacity - 2
// bytes, so the writer cuts each text to that.
constexpr int TextCapacity = 255;
// Two above the maxima in preferences.h: 259 leaves 257 bytes for ReservedText3, 260 leaves 258
// for LastProject.
constexpr int Reserved3Capacity = 259;
constexpr int LastProjectCapacity = 260;

void writeText(RecordFileStream& stream, std::string_view text, int capacity) {
    // A capacity of 255 lets 253 bytes through, so a 300-byte text loses its last 47.
    std::size_t max = static_cast<std::size_t>(capacity - 2);
    stream.writeCountedText(text.substr(0, std::min(text.size(), max)));
}

}  // namespace

bool readPreferencesFile(Preferences& preferences, const std::string& path) {
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return false;
    // Checked before any field is assigned, so a file of another kind leaves preferences as the
    // caller passed them.
    if (!stream->matchSignature(text(TextPreferencesSignature))) {
        closeStream(std::move(stream));
        return false;
    }
    RecordFileStream& in = *stream;
    // The order of these calls is the file's layout: a field added, dropped or resized here shifts
    // those after it.
    in.readInt16(preferences.MinDiskSpaceMB);
    in.readCountedText(preferences.BrowserPath, TextCapacity);
    in.readCountedText(preferences.ReservedText1, TextCapacity);
    in.readCountedText(preferences.ReservedText2, TextCapacity);
    in.readInt8(preferences.ReservedByte);
    in.readInt16(preferences.TimeOutSeconds);
    in.readInt16(preferences.MaxRetries);
    in.readInt16(preferences.ReservedWord1);
    in.readInt16(preferences.Connections);
    in.readCountedText(preferences.UserName, TextCapacity);
    // The file holds the protected form, so it is read into a local and only the plain text
    // reaches preferences.
    std::string password;
    in.readCountedText(password, TextCapacity);
    preferences.Password = unprotectPassword(password);
    in.readInt8(preferences.ReservedFlag);
    in.readCountedText(preferences.ReservedText3, Reserved3Capacity);
    in.readInt16(preferences.ReservedWord2);
    in.readInt16(preferences.ReservedWord3);
    in.readInt16(preferences.ReservedWord4);
    in.readInt16(preferences.ReservedWord5);
    in.readCountedText(preferences.LastProject, LastProjectCapacity);
    in.readInt8(preferences.UseProxy);
    in.readCountedText(preferences.ProxyAddress, TextCapacity);
    in.readInt16(preferences.ProxyPort);
    in.readInt16(preferences.ReservedWord6);
    in.readInt8(preferences.ShowAboutAtStart);
    closeStream(std::move(stream));
    return true;
}

bool writePreferencesFile(const Preferences& preferences, const std::string& path) {
    // Done before the stream is opened, so a failure here leaves the existing file alone.
    std::optional<std::string> password = protectPassword(preferences.Password);
    if (!password) return false;
    // The protected password is of no use without the key, but it is the owner's all the same.
    std::unique_ptr<RecordFileStream> stream =
        openStream(path, StreamMode::Write, LinkAtPath::Follow, FileAccess::Private);
    if (!stream) return false;
    RecordFileStream& out = *stream;
    // Mirrors the reader call by call; a change to one must be made in the other.
    out.writeSignature(text(TextPreferencesSignature));
    out.writeInt16(preferences.MinDiskSpaceMB);
    writeText(out, preferences.BrowserPath, TextCapacity);
    writeText(out, preferences.ReservedText1, TextCapacity);
    writeText(out, preferences.ReservedText2, TextCapacity);
    out.writeInt8(preferences.ReservedByte);
    out.writeInt16(preferences.TimeOutSeconds);
    out.writeInt16(preferences.MaxRetries);
    out.writeInt16(preferences.ReservedWord1);
    out.writeInt16(preferences.Connections);
    writeText(out, preferences.UserName, TextCapacity);
    writeText(out, *password, TextCapacity);
    out.writeInt8(preferences.ReservedFlag);
    writeText(out, preferences.ReservedText3, Reserved3Capacity);
    out.writeInt16(preferences.ReservedWord2);
    out.writeInt16(preferences.ReservedWord3);
    out.writeInt16(preferences.ReservedWord4);
    out.writeInt16(preferences.ReservedWord5);
    writeText(out, preferences.LastProject, LastProjectCapacity);
    out.writeInt8(preferences.UseProxy);
    writeText(out, preferences.ProxyAddress, TextCapacity);
    out.writeInt16(preferences.ProxyPort);
    out.writeInt16(preferences.ReservedWord6);
    out.writeInt8(preferences.ShowAboutAtStart);
    // The single writes are not checked above, so the answer of closeStream is what tells the
    // caller whether the save succeeded.
    return closeStream(std::move(stream));
}

std::string preferencesFilePath() { return configFilePath(text(TextPreferencesFileName)); }

bool loadPreferences(Preferences& preferences) {
    // Must come first: the readers leave fields untouched when a file is missing or short, and a
    // later call would wipe what they read.
    setDefaultPreferences(preferences);
    (void)readExtraPreferencesFile(preferences.Extra, extraPreferencesFilePath());  // missing: defaults
    // With only the extra file present this answers false, yet preferences.Extra holds the values
    // read from it.
    return readPreferencesFile(preferences, preferencesFilePath());
}

bool savePreferences(const Preferences& preferences) {
    // Each step runs only if the one before it succeeded. If the last one fails the answer is
    // false, although the main file has already been replaced.
    return ensureConfigDirectory() && writePreferencesFile(preferences, preferencesFilePath()) &&
           writeExtraPreferencesFile(preferences.Extra, extraPreferencesFilePath());
}

}  // namespace arv
