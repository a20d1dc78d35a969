/*
 * Holds the program's wording in scrambled form and gives it out as ordinary strings. The compiler
 * turns each literal into a scrambled constant with its own key, and an array of views makes these
 * constants of differing length reachable by identifier. The first request for a valid text
 * restores the whole table into strings, once for all threads; later requests just return
 * references to them. Compile-time checks tie a row's position to its identifier, which the direct
 * indexing at run time relies on. The scrambling at compile time and the unscrambling at run time
 * must stay exact inverses, so a change to one needs the matching change to the other.
 */
#include "platform/text_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace arv {

namespace {

// Each row carries a key of its own, derived from its identifier at compile time.
constexpr std::size_t KeyLength = 7;

struct RowKey {
    // No terminator is stored, so a view of the key must be given KeyLength explicitly.
    char bytes[KeyLength];
};

// Derives the key from nothing but the identifier, so the same row gets the same key in every
// build as long as its identifier keeps its value. Being consteval, it cannot be called at run
// time; that is why the finished key is stored with the row.
consteval RowKey makeKey(int id) {
    RowKey key{};
    // Adding 1 keeps identifier 0 from turning the product into 0. The multiplier is odd, so
    // different identifiers give different products modulo 2^32 and therefore different starting
    // states. The arithmetic is unsigned, where wrapping is well defined; a signed overflow would
    // not be allowed in a constant expression.
    std::uint32_t state = 2166136261u ^ (static_cast<std::uint32_t>(id + 1) * 16777619u);
    for (std::size_t i = 0; i < KeyLength; ++i) {
        // The state advances before a byte is taken from it, so even the first key byte comes from
        // a mixed state and not from the starting value itself.
        state = state * 1103515245u + 12345u;
        // The upper half is used because the low bits of a multiply-and-add sequence repeat after
        // very few steps. The result lies between 33 and 126. For identifier 0 the first state is
        // 72676567; shifted right by 16 it is 1108, the remainder by 94 is 74, and the key byte
        // becomes 107.
        key.bytes[i] = static_cast<char>(33 + (state >> 16) % 94);  // printable, never zero
    }
    return key;
}

// N counts the literal's terminator; the scrambled bytes omit it.
template <std::size_t N>
struct ScrambledRow {
    TextId id;
    // May contain zero bytes, since a character that equals its key byte turns into 0 under XOR.
    // The length therefore has to come from the type and can never be found by searching for a
    // terminator.
    char bytes[N - 1];
    // Travels with the bytes because nothing at run time can compute it again.
    RowKey key;
};

// The inverse of unscrambleText, evaluated by the compiler so that only the scrambled bytes reach
// the binary: XOR with the key, then rotate left by one place.
template <std::size_t N>
consteval ScrambledRow<N> scrambleRow(TextId id, const char (&clear)[N]) {
    // An empty literal has N equal to 1. The arrays would then have no elements, and length - 1
    // would wrap around to a huge index.
    static_assert(N > 1, "a text of the table is never empty");
    ScrambledRow<N> row{};
    row.id = id;
    row.key = makeKey(id);
    // Counts bytes, not characters: a character outside ASCII may take several of them. XOR and
    // rotation work on single bytes, so such a character comes back whole once all its bytes are
    // restored.
    constexpr std::size_t length = N - 1;
    char mixed[length]{};
    for (std::size_t i = 0; i < length; ++i) {
        // The key repeats after KeyLength bytes. In "Arvenstow", with 9 bytes, the last two meet
        // key bytes 0 and 1 again. Its first letter, 65, meets key byte 107 and becomes 42.
        mixed[i] = static_cast<char>(clear[i] ^ row.key.bytes[i % KeyLength]);
    }
    // Writing the condition as i + 1 < length keeps the read of mixed[i + 1] inside the array.
    // With a single byte the loop does not run at all, and the next statement puts that byte in
    // its place.
    for (std::size_t i = 0; i + 1 < length; ++i) row.bytes[i] = mixed[i + 1];
    // The first mixed byte goes to the end, which completes the rotation. For "Arvenstow" the
    // value 42 therefore stands at index 8, the last one.
    row.bytes[length - 1] = mixed[0];
    return row;
}

// Every literal length gives a ScrambledRow type of its own, so the rows themselves cannot share
// an array. This type drops the length from the type and keeps it in the views instead. It owns
// nothing: the views point into the scrambled constants, which exist for the whole run.
struct RowView {
    TextId id;
    // Built from a pointer and an explicit size, so zero bytes inside the row do not cut it short.
    std::string_view scrambled;
    std::string_view key;
};

// The wording of every row. Placeholders follow the notes of text_table.h.
#define ARV_TEXTS(X)                                                                                         \
    X(TextProgramName, "Arvenstow")                                                                          \
    X(TextNoFile, "(untitled)")                                                                              \
    X(TextReady, "Ready")                                                                                    \
    X(TextLoading, "Opening project...")                                                                     \
    X(TextSaving, "Saving project...")                                                                       \
    X(TextYes, "Yes")                                                                                        \
    X(TextNo, "No")                                                                                          \
    X(TextProjectSummary, "Project: %s\nStored in: %s\nLayout: %s    Collect e-mail addresses: %s")          \
    X(TextNoDescription, "(no description)")                                                                 \
    X(TextModeSingle, "one directory for the project")                                                       \
    X(TextModeSite, "one directory per site")                                                                \
    X(TextModePath, "directories per site and path")                                                         \
    X(TextAskSaveChanges, "The project has unsaved changes. Save them now?")                                 \
    X(TextAskOverwrite, "This file already exists. Replace it?")                                             \
    X(TextOpenTitle, "Open Project")                                                                         \
    X(TextSaveAsTitle, "Save Project As")                                                                    \
    X(TextProjectFilter, "Arvenstow projects (*.krv *.KRV)")                                                 \
    X(TextProjectExtension, "krv")                                                                           \
    X(TextNoEntrySelected, "Select an entry first.")                                                         \
    X(TextNoClipboardText, "The clipboard holds no text.")                                                   \
    X(TextNoAddressFound, "No new web address was found in the clipboard.")                                  \
    X(TextScanProjectFull,                                                                                   \
      "The project is full. Addresses added: %d. Left out: %d (a project holds at most %d entries).")        \
    X(TextNoBrowser, "No web browser could be started. Choose one under Options > Preferences.")             \
    X(TextAddEntryCaption, "Add Entry")                                                                      \
    X(TextEditEntryCaption, "Edit Entry")                                                                    \
    X(TextInvalidAddress, "Enter a web address that begins with http://, https:// or www.")                  \
    X(TextPasswordTooLong, "This password is too long to be stored safely (at most %d characters).")         \
    X(TextLocalOptionsCaption, "Project Options")                                                            \
    X(TextPreferencesCaption, "Preferences")                                                                 \
    X(TextPickProgramTitle, "Choose Web Browser")                                                            \
    X(TextProgramFilter, "All files (*)")                                                                    \
    X(TextAboutCaption, "About Arvenstow")                                                                   \
    X(TextAboutBody, "Arvenstow\n\nCopies web sites to your disk for reading off line.")                     \
    X(TextQuickViewCaption, "Stored Pages")                                                                  \
    X(TextCannotOpenFile, "Cannot open %s.")                                                                 \
    X(TextPreferencesFileName, "preferences.dat")                                                            \
    X(TextPreferencesSignature, "ArvenstowPreferences")                                                      \
    X(TextPreferencesReserved1, "none")                                                                      \
    X(TextPreferencesReserved2, "none")                                                                      \
    X(TextPreferencesReserved3, "none")                                                                      \
    X(TextHelpFileName, "index.html")                                                                        \
    X(TextDefaultFolder, "Arvenstow")                                                                        \
    X(TextHostCacheFileName, "hosts.dat")                                                                    \
    X(TextHostCacheSignature, "ArvenstowHostCache")                                                          \
    X(TextProgramHomePage, "http://www.arvenstow.example/")                                                  \
    X(TextCompanyHomePage, "http://www.example.com/")                                                        \
    X(TextProgramHomePageFailed, "The program's home page could not be opened.")                             \
    X(TextCompanyHomePageFailed, "The company's home page could not be opened.")                             \
    X(TextCrawlCaption, "Downloading")                                                                       \
    X(TextSaveProjectFirst, "Save the project before downloading its pages.")                                \
    X(TextCannotCreateDirectory,                                                                             \
      "Cannot create the directory %s: %s. Choose another base directory in the project options.")           \
    X(TextNetworkStartFailed, "The network could not be started.")                                           \
    X(TextTakingUp, "Starting")                                                                              \
    X(TextResolving, "Looking up %s")                                                                        \
    X(TextConnecting, "Connecting")                                                                          \
    X(TextSending, "Sending request")                                                                        \
    X(TextWaitingReply, "Waiting for reply")                                                                 \
    X(TextReceivingBytes, "%d bytes, %d B/s")                                                                \
    X(TextReceivingKilo, "%d bytes, %d.%d KB/s")                                                             \
    X(TextScanning, "Scanning links")                                                                        \
    X(TextFinished, "Done")                                                                                  \
    X(TextElapsed, "Elapsed %s")                                                                             \
    X(TextElapsedRemaining, "Elapsed %s, remaining %s")                                                      \
    X(TextCounts, "%d fetched of %d, %d failed, %d waiting")                                                 \
    X(TextCountsEmail, "%d fetched of %d, %d failed, %d waiting, %d e-mail addresses")                       \
    X(TextAskRemoveUnused,                                                                                   \
      "Remove them from the disk? A later download fetches them again if they are linked.")                  \
    X(TextAskRemoveUnusedOne, "Remove it from the disk? A later download fetches it again if it is linked.") \
    X(TextRemoveUnlinkedOne, "1 stored file belongs to a page the sites no longer link.")                    \
    X(TextRemoveUnlinkedMany, "%d stored files belong to pages the sites no longer link.")                   \
    X(TextRemoveFailedOne, "1 stored file is the failure page of an address that could not be fetched.")     \
    X(TextRemoveFailedMany, "%d stored files are failure pages of addresses that could not be fetched.")     \
    X(TextSummary, "Finished in %s, %d addresses: %s.")                                                      \
    X(TextSummaryEarly, "Stopped after %s, %d addresses: %s.")                                               \
    X(TextSummaryOne, "Finished in %s, 1 address: %s.")                                                      \
    X(TextSummaryEarlyOne, "Stopped after %s, 1 address: %s.")                                               \
    X(TextSummaryStored, "%d stored")                                                                        \
    X(TextSummaryCurrent, "%d found current")                                                                \
    X(TextSummaryFailed, "%d failed")                                                                        \
    X(TextSummaryCancelled, "%d not fetched (cancelled)")                                                    \
    X(TextSummaryRemoved, "%d removed")                                                                      \
    X(TextSummaryEmails, "%d e-mail addresses found")                                                        \
    X(TextSummaryEmailOne, "1 e-mail address found")                                                         \
    X(TextSummaryNothing, "nothing fetched")                                                                 \
    X(TextSummarySeparator, ", ")                                                                            \
    X(TextRowFailed, "Failed: %s")                                                                           \
    X(TextRowCancelled, "Not fetched (cancelled)")                                                           \
    X(TextLogCancelled, "Not fetched (cancelled): %s")                                                       \
    X(TextFailureNameNotFound, "name not found")                                                             \
    X(TextFailureRefused, "connection refused")                                                              \
    X(TextFailureUnreachable, "host unreachable")                                                            \
    X(TextFailureTimedOut, "time-out")                                                                       \
    X(TextFailureConnect, "cannot connect")                                                                  \
    X(TextFailureLost, "connection lost")                                                                    \
    X(TextFailureNoAnswer, "no answer from the server")                                                      \
    X(TextFailureHttp, "HTTP %d")                                                                            \
    X(TextFailureRedirections, "too many redirections")                                                      \
    X(TextFailureBadRedirection, "redirection without a usable address")                                     \
    X(TextFailureRedirectLoop, "redirection loop")                                                           \
    X(TextFailureCannotStore, "cannot write the file")                                                       \
    X(TextFailureBadAddress, "address cannot be requested")                                                  \
    X(TextFailureCancelled, "cancelled")                                                                     \
    X(TextFailureUnknown, "failed")                                                                          \
    X(TextAskCancel, "Stop the download?")                                                                   \
    X(TextRemovingFiles, "Removing unused files")                                                            \
    X(TextLogFailure, "Failed: %s")                                                                          \
    X(TextFailurePage,                                                                                       \
      "<html><head><title>Not available</title></head><body><p>The page <a href=\"%s\">%s</a> could "        \
      "not be fetched.</p></body></html>")                                                                   \
    X(TextIndexHead,                                                                                         \
      "<html><head><title>Arvenstow project</title></head><body>\n<h1>Stored sites</h1>\n<ul>\n")            \
    X(TextIndexLine, "<li><a href=\"%s\">%s</a></li>\n")                                                     \
    X(TextIndexFoot, "</ul>\n</body></html>\n")                                                              \
    X(TextNotAProject, "%s cannot be opened: %s. The current project stays open.")                           \
    X(TextCannotSaveProject,                                                                                 \
      "The project could not be saved to %s: %s. The previous file is unchanged; choose another "            \
      "place with File > Save As.")                                                                          \
    X(TextNotProjectReason, "it is not an Arvenstow project file")                                           \
    X(TextUnknownFileError, "the system gave no reason")                                                     \
    X(TextNoEntries,                                                                                         \
      "The project has no entries yet. Add the address of a site with Edit > Add Entry (Insert).")           \
    X(TextNoCrawlYet,                                                                                        \
      "No pages of this project have been downloaded yet. Download them with File > Update Pages "           \
      "(F4).")                                                                                               \
    X(TextAskSaveBeforeDownload,                                                                             \
      "The project must be saved before its pages can be downloaded: the downloaded files are "              \
      "named after the project file. Save it and start the download?")                                       \
    X(TextSummaryStopped, "%s The copy is incomplete: %s.")                                                  \
    X(TextStopCancelled, "the download was cancelled")                                                       \
    X(TextStopDiskFull, "no space left on device")                                                           \
    X(TextStopMinimumFreeSpace, "the free disk space fell below the minimum")                                \
    X(TextStopLimitReached, "a limit was reached (%s)")                                                      \
    X(TextStopWriteFailed, "a file could not be written (%s)")                                               \
    X(TextLimitAddresses, "max-addresses, %d addresses")                                                     \
    X(TextLogStopped, "Stopped: %s")                                                                         \
    X(TextLogWriteFailed, "Failed: %s (%s)")                                                                 \
    X(TextCannotWriteDirectory, "Cannot write in the directory %s.")                                         \
    X(TextUnsafePlace, "%s is a symbolic link inside the base directory, not written through")               \
    X(TextProjectBusy, "Another download of this project is running (%s is locked).")                        \
    X(TextFailureTooLong, "one fetch took longer than the time allowed")                                     \
    X(TextFailureTooSlow, "too slow: under %d B/s for %d s")                                                 \
    X(TextRowStalled, "%s (nothing for %d s)")                                                               \
    X(TextLogRobotsRefused, "Refused by robots.txt: %s")                                                     \
    X(TextRobotsRefusedCount, "%d addresses were refused by robots.txt and left on the web.")                \
    X(TextRobotsRefusedOne, "1 address was refused by robots.txt and left on the web.")                      \
    X(TextStopTooManyRequests, "%s answered every request with 429 Too Many Requests")                       \
    X(TextStopServiceUnavailable,                                                                            \
      "%s answered every request with 503 Service Unavailable and a Retry-After")                            \
    X(TextStopRobotsUnreadable, "robots.txt of %s could not be read (%s)")                                   \
    X(TextStopReportNotWritten, "%s could not be written (%s)")                                              \
    X(TextStopArchiveNotWritten,                                                                             \
      "the web archive could not be written (%s); the folder copy went on without it")                       \
    X(TextStopInterrupted, "interrupted")                                                                    \
    X(TextLogCrawlDelayCut, "Crawl-delay of %s cut from %d s to %d s")                                       \
    X(TextLockNotAFile, "The lock file %s is not a plain file (%s); remove it to download this project.")    \
    X(TextKindLink, "a symbolic link")                                                                       \
    X(TextKindDirectory, "a directory")                                                                      \
    X(TextKindDevice, "a device")                                                                            \
    X(TextKindOther, "a named pipe or a socket")                                                             \
    X(TextFolderOwned,                                                                                       \
      "The folder %s holds the copy of another project (%s); downloading into it would overwrite that "      \
      "copy. Choose a folder of its own in the project options (or, if that project is gone, remove %s).")   \
    X(TextNextStepCertificate,                                                                               \
      "Certificate not accepted: if you trust the server, choose its certificate as \"CA certificate "       \
      "file\" "                                                                                              \
      "in Preferences > Advanced (or clear \"Check server certificates\" there).")                           \
    X(TextNextStepRefused,                                                                                   \
      "Connection refused: no server answers at that address and port. Check the address, or whether the "   \
      "server is running.")                                                                                  \
    X(TextNextStepNameNotFound,                                                                              \
      "Name not found: check the spelling of the address and the network connection.")                       \
    X(TextStoppedNextUpdate, "The next Update fetches what is still missing and keeps what is stored.")      \
    X(TextCaptionFinished, "%s \u2014 Finished")                                                             \
    X(TextCaptionStopped, "%s \u2014 Stopped")                                                               \
    X(TextAskSaveChangesOf, "The project %s has unsaved changes. Save them now?")                            \
    X(TextAskContinueInterrupted, "This copy was interrupted. Continue?")                                    \
    X(TextSizeBytes, "%d B")                                                                                 \
    X(TextSizeKilo, "%d.%d KB")                                                                              \
    X(TextSizeMega, "%d.%d MB")                                                                              \
    X(TextSizeGiga, "%d.%d GB")                                                                              \
    X(TextTransferred, "%s, %s/s")                                                                           \
    X(TextStopByteLimit, "the byte limit of %s was reached")                                                 \
    X(TextStopDurationLimit, "the time limit of %s seconds was reached")                                     \
    X(TextSkippedTooLarge, "skipped: %s is larger than the limit of %s")                                     \
    X(TextSkippedType, "skipped: the type %s is not stored")                                                 \
    X(TextEndlessSeries, "%s looks like an endless series; stopped after %d pages")                          \
    X(TextStopLoginFailed, "The login at %s did not succeed")                                                \
    X(TextLogLoginFailedWhy, "Login at %s: %s")                                                              \
    X(TextLogLoggedIn, "Logged in at %s")                                                                    \
    X(TextLogSessionLinkSkipped, "Not followed: %s (ends the login session)")                                \
    X(TextLogSessionEndedBy, "Not followed: the links of %s (its answer ended the login session)")           \
    X(TextRenderFailed, "Not rendered, the page is kept as fetched: %s (%s)")                                \
    X(TextRenderNoBrowser,                                                                                   \
      "Pages cannot be rendered without Chromium: install the Debian package chromium (%s)")                 \
    X(TextNoRegex, "'%s' is no regular expression (%s)")                                                     \
    X(TextNoTypePattern, "'%s' is no media type pattern (give text/html, image/* or *)")                     \
    X(TextNoByteSize, "'%s' is no size (give bytes, or a number followed by K, M or G)")                     \
    X(TextByteSizeTooLarge, "%s is more than this setting takes (at most %s)")                               \
    X(TextLoginFieldsForm, "give the form's fields as NAME=VALUE&NAME=VALUE")                                \
    X(TextLoginValueTooLong, "a value is too long to be stored (at most %d characters)")                     \
    X(TextLoginPageAddress, "the login page must be an address that begins with http:// or https://")        \
    X(TextLoginNeedsFields, "a login page needs the fields its form is given")                               \
    X(TextLoginNeedsPage, "login fields need the login page they are given to")                              \
    X(TextLogGuessNotFound, "Not found (guessed from a script): %s")                                         \
    X(TextRowGuessNotFound, "Not found (guessed from a script)")

// Gives each row a named constant, such as scrambled_TextYes. The constants stand at namespace
// scope because the constexpr array of views holds pointers into them, and a constant expression
// may only keep pointers to objects with static storage.
#define ARV_DEFINE_ROW(name, clear) constexpr auto scrambled_##name = scrambleRow(name, clear);
// The list is expanded twice, here for the constants and below for their views, so wording and
// identifier are written in a single place and the two expansions cannot drift apart. In the
// second one the literal appears only inside sizeof, which measures it without evaluating it.
ARV_TEXTS(ARV_DEFINE_ROW)
#undef ARV_DEFINE_ROW

#define ARV_ROW_VIEW(name, clear)                                                             \
    RowView{scrambled_##name.id, std::string_view(scrambled_##name.bytes, sizeof(clear) - 1), \
            std::string_view(scrambled_##name.key.bytes, KeyLength)},
constexpr RowView Rows[] = {ARV_TEXTS(ARV_ROW_VIEW)};
#undef ARV_ROW_VIEW
#undef ARV_TEXTS

// Catches an identifier added without its row, or a row without its identifier. It also makes an
// index below TextCount a valid index into Rows, which is what validId tests before the lookups.
static_assert(std::size(Rows) == TextCount, "one row for every identifier");

// Compares each row's identifier with its position. If the rows of TextYes and TextNo changed
// places, the loop would reach position 5, find the identifier 6 there and answer false, and the
// build would stop.
consteval bool rowsInIdentifierOrder() {
    for (std::size_t i = 0; i < std::size(Rows); ++i) {
        if (Rows[i].id != static_cast<TextId>(i)) return false;
    }
    return true;
}
// scrambledText and textKey index Rows directly by identifier, so a row out of place would
// silently give them another row's bytes and key. restoreTexts does not depend on the order, since
// it files each row under the identifier the row carries. Together with the size check this also
// rules out duplicates: a repeated identifier would have to stand at two positions.
static_assert(rowsInIdentifierOrder(), "rows follow the order of TextId");

// Guards the filling of restored. Anything that reads the array has to go through restoreTexts
// first, as text does.
std::once_flag restoreOnce;
// Holds empty strings until restoreTexts has run; after that nothing changes them, so threads can
// read them without a lock. The strings are destroyed at exit like other static objects, so a
// destructor that runs later must not use a reference obtained from text.
std::array<std::string, TextCount> restored;

// TextCount is the number of rows and not a text, so it is refused along with larger values.
// Negative values are tested too, because the callers convert the identifier to an array index.
bool validId(TextId id) { return id >= 0 && id < TextCount; }

}  // namespace

// Undoes scrambleText in place by taking its steps in reverse order: first rotate right by one,
// then XOR with the key. With the key "!1" the bytes "SB@" become "@SB" by the rotation and "abc"
// by the XOR. The key must be the one used for scrambling; another key gives other bytes and no
// error, as nothing here can tell the difference.
void unscrambleText(char* buffer, int length, std::string_view key) {
    // An empty key would mean a remainder by zero below, and a length of 0 would read the byte
    // before the buffer. In these cases the buffer is left as it is.
    if (key.empty() || buffer == nullptr || length <= 0) return;
    // Saved first, because the loop below begins by overwriting this very position.
    char last = buffer[length - 1];
    // Runs from the end towards the start so that each byte is copied before its own place is
    // overwritten. Running upwards would spread the first byte over the whole buffer.
    for (int i = length - 1; i > 0; --i) buffer[i] = buffer[i - 1];
    buffer[0] = last;
    // The key is counted from the start of the buffer, so the rotation has to be undone before
    // this loop. Otherwise each byte would meet the key byte meant for its neighbour.
    for (int i = 0; i < length; ++i) {
        buffer[i] = static_cast<char>(buffer[i] ^ key[static_cast<std::size_t>(i) % key.size()]);
    }
}

// The run-time counterpart of scrambleRow, working in place: XOR with the repeating key, then
// rotate left by one. For the same text and key both give the same bytes. "abc" with the key "!1"
// becomes "@SB" after the XOR, where the third byte uses "!" again, and "SB@" after the rotation.
// The length must not include a terminator, or the terminator would be scrambled and rotated with
// the rest.
void scrambleText(char* buffer, int length, std::string_view key) {
    // Same conditions as in unscrambleText, so whatever one of them leaves untouched the other
    // leaves untouched as well.
    if (key.empty() || buffer == nullptr || length <= 0) return;
    for (int i = 0; i < length; ++i) {
        buffer[i] = static_cast<char>(buffer[i] ^ key[static_cast<std::size_t>(i) % key.size()]);
    }
    // Taken after the XOR, so the byte that moves to the end is already scrambled with key byte 0.
    // The loop below overwrites its old place at once.
    char first = buffer[0];
    // Runs upwards, since each position takes the byte after it, which must still be unchanged
    // when it is read.
    for (int i = 0; i + 1 < length; ++i) buffer[i] = buffer[i + 1];
    buffer[length - 1] = first;
}

void restoreTexts() {
    // Threads that arrive while the table is being restored wait until it is complete, so none
    // sees a half-restored text. If an allocation throws, the flag stays unset and the next call
    // starts the loop again from the first row.
    std::call_once(restoreOnce, [] {
        for (const RowView& row : Rows) {
            std::string& target = restored[static_cast<std::size_t>(row.id)];
            // Copies the scrambled bytes afresh, replacing whatever the string held. A second
            // attempt after an exception is therefore harmless: a text already restored is not
            // unscrambled twice.
            target.assign(row.scrambled);
            // Works directly in the string's own storage. The length does not change, so the
            // string's terminator stays where it is, outside the bytes being processed.
            unscrambleText(target.data(), static_cast<int>(target.size()), row.key);
        }
    });
}

// The reference stays valid until the program's static objects are destroyed, so callers need not
// copy the string. The first valid request pays for restoring every row; later ones cost a check
// of the flag and an index.
const std::string& text(TextId id) {
    // Static, because the function returns a reference and a local string would be gone by then.
    static const std::string empty;
    // Tested before restoreTexts, so an invalid identifier neither triggers the restoring nor
    // reaches the array.
    if (!validId(id)) return empty;
    restoreTexts();
    return restored[static_cast<std::size_t>(id)];
}

// Gives the stored bytes without restoring anything. The view points to constant data without a
// terminator and may contain zero bytes, so its size must be used. To get the wording, copy the
// bytes into a writable buffer and pass that to unscrambleText together with textKey of the same
// identifier. For TextProgramName the view has 9 bytes, the last of them 42.
std::string_view scrambledText(TextId id) {
    if (!validId(id)) return {};
    return Rows[id].scrambled;
}

// The key belongs to this one row and does not restore another. For an invalid identifier the view
// is empty, and unscrambleText then leaves its buffer unchanged.
std::string_view textKey(TextId id) {
    if (!validId(id)) return {};
    return Rows[id].key;
}

}  // namespace arv
