/*
 * Checks the table of program texts, which is stored scrambled and turned into clear text by
 * restoreTexts. The table tests walk the rows by number from 0 up to TextCount and compare three
 * views of a row: the clear text, its scrambled bytes and its key. Others read the running
 * executable to see which of the two forms it contains, and hold the printf conversions of the
 * rows against a fixed list. The last tests feed small buffers straight to the scrambling
 * functions, which work in place on a pointer and a length.
 */
#include "platform/text_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "testing/temp_dir.h"

namespace arv {
namespace {

// The conversions of a printf pattern in order, e.g. "%s%d"; "%%" is not one.
std::string conversionsOf(const std::string& pattern) {
    // Flags, width, precision and the letter l are skipped, so "%5.1f" gives "%f" and "%ld" gives
    // "%d". A space counts as a flag too: "5% done" gives "%d", which makes a bare percent sign in
    // prose show up as a conversion. A lone "%" at the end of the pattern is kept as "%", so it
    // can't pass for plain text either.
    std::string found;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < pattern.size() && std::string("-+ #0123456789.l").find(pattern[j]) != std::string::npos)
            ++j;
        if (j < pattern.size() && pattern[j] == '%') {
            // Moving i onto the second percent sign keeps it from being taken as the start of
            // another conversion: "%%d" yields nothing, where "%d" would be found otherwise.
            i = j;
            continue;
        }
        found += '%';
        if (j < pattern.size()) found += pattern[j];
        i = j;
    }
    return found;
}

TEST(TextTable, EveryRowIsRestoredNonEmptyAndWasScrambled) {
    restoreTexts();
    for (int i = 0; i < TextCount; ++i) {
        auto id = static_cast<TextId>(i);
        SCOPED_TRACE(i);
        EXPECT_FALSE(text(id).empty());
        // A zero byte inside a text would cut it short wherever it is handed on as a C string, as
        // a printf pattern is.
        EXPECT_EQ(text(id).find('\0'), std::string::npos);
        EXPECT_EQ(scrambledText(id).size(), text(id).size());
        EXPECT_NE(scrambledText(id), text(id));
        // The stored bytes are what unscrambling with the row's own key turns into the text.
        std::string bytes(scrambledText(id));
        // Unscrambling overwrites its buffer, so it works on a copy and the stored row stays as it
        // is for later tests.
        unscrambleText(bytes.data(), static_cast<int>(bytes.size()), textKey(id));
        EXPECT_EQ(bytes, text(id));
    }
}

TEST(TextTable, ClearTextsAreNotInTheProgram) {
    // The texts are looked for in this very executable, which links the table.
    const std::string program = testing::readWholeFile("/proc/self/exe");
    // If the executable could not be read, the string would be short or empty and the searches for
    // clear text would succeed without having looked at anything.
    ASSERT_GT(program.size(), 10000u);
    for (TextId id :
         {TextAskSaveChanges, TextNoBrowser, TextInvalidAddress, TextFailurePage, TextCountsEmail}) {
        // This test is part of the searched program, so a row listed here must not be quoted as a
        // literal in this file: the literal itself would be found. That rules out the program name
        // and the project extension, which are compared with literals below.
        EXPECT_EQ(program.find(text(id)), std::string::npos) << text(id);
        // Finding the scrambled bytes shows that the search does reach the table, which gives the
        // missing clear text its meaning.
        EXPECT_NE(program.find(scrambledText(id)), std::string::npos);
    }
}

TEST(TextTable, EachRowHasItsOwnKey) {
    // A set drops duplicates, so two rows sharing a key would leave it smaller than TextCount.
    std::set<std::string> keys;
    for (int i = 0; i < TextCount; ++i) keys.emplace(textKey(static_cast<TextId>(i)));
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(TextCount));
}

TEST(TextTable, RestoringAgainChangesNothing) {
    restoreTexts();
    // The text is copied before the second restore. Unscrambling a row that is already clear would
    // rotate and xor it once more, and the comparison with this copy would show it.
    std::string before = text(TextProgramName);
    restoreTexts();
    EXPECT_EQ(text(TextProgramName), before);
    EXPECT_EQ(text(TextProgramName), "Arvenstow");
}

TEST(TextTable, PlaceholdersAreTheFixedOnes) {
    // Rows whose callers pass arguments; every other row must hold no conversion at all.
    const std::map<TextId, std::string> fixed = {
        {TextProjectSummary, "%s%s%s%s"},
        {TextPasswordTooLong, "%d"},
        {TextScanProjectFull, "%d%d%d"},
        {TextCannotOpenFile, "%s"},
        {TextCannotCreateDirectory, "%s%s"},
        {TextResolving, "%s"},
        {TextReceivingBytes, "%d%d"},
        {TextReceivingKilo, "%d%d%d"},
        {TextElapsed, "%s"},
        {TextElapsedRemaining, "%s%s"},
        {TextCounts, "%d%d%d%d"},
        {TextCountsEmail, "%d%d%d%d%d"},
        {TextRemoveUnlinkedMany, "%d"},
        {TextRemoveFailedMany, "%d"},
        {TextSummary, "%s%d%s"},
        {TextSummaryEarly, "%s%d%s"},
        {TextSummaryStored, "%d"},
        {TextSummaryCurrent, "%d"},
        {TextSummaryFailed, "%d"},
        {TextSummaryCancelled, "%d"},
        {TextSummaryRemoved, "%d"},
        {TextSummaryEmails, "%d"},
        {TextRowFailed, "%s"},
        {TextLogCancelled, "%s"},
        {TextFailureHttp, "%d"},
        {TextLogFailure, "%s"},
        {TextFailurePage, "%s%s"},
        {TextIndexLine, "%s%s"},
        {TextNotAProject, "%s%s"},
        {TextCannotSaveProject, "%s%s"},
        {TextSummaryStopped, "%s%s"},
        {TextStopLimitReached, "%s"},
        {TextLimitAddresses, "%d"},
        {TextStopWriteFailed, "%s"},
        {TextLogStopped, "%s"},
        {TextLogWriteFailed, "%s%s"},
        {TextCannotWriteDirectory, "%s"},
        {TextUnsafePlace, "%s"},
        {TextProjectBusy, "%s"},
        {TextRowStalled, "%s%d"},
        {TextLogRobotsRefused, "%s"},
        {TextRobotsRefusedCount, "%d"},
        {TextStopTooManyRequests, "%s"},
        {TextFailureTooSlow, "%d%d"},
        {TextSummaryOne, "%s%s"},
        {TextSummaryEarlyOne, "%s%s"},
        {TextStopServiceUnavailable, "%s"},
        {TextStopRobotsUnreadable, "%s%s"},
        {TextStopReportNotWritten, "%s%s"},
        {TextStopArchiveNotWritten, "%s"},
        {TextLogCrawlDelayCut, "%s%d%d"},
        {TextLockNotAFile, "%s%s"},
        {TextFolderOwned, "%s%s%s"},
        {TextCaptionFinished, "%s"},
        {TextCaptionStopped, "%s"},
        {TextAskSaveChangesOf, "%s"},
        {TextSizeBytes, "%d"},
        {TextSizeKilo, "%d%d"},
        {TextSizeMega, "%d%d"},
        {TextSizeGiga, "%d%d"},
        {TextTransferred, "%s%s"},
        {TextStopByteLimit, "%s"},
        {TextStopDurationLimit, "%s"},
        {TextSkippedTooLarge, "%s%s"},
        {TextSkippedType, "%s"},
        {TextEndlessSeries, "%s%d"},
        {TextStopLoginFailed, "%s"},
        {TextLogLoginFailedWhy, "%s%s"},
        {TextLogLoggedIn, "%s"},
        {TextLogSessionLinkSkipped, "%s"},
        {TextLogSessionEndedBy, "%s"},
        {TextRenderFailed, "%s%s"},
        {TextRenderNoBrowser, "%s"},
        {TextNoRegex, "%s%s"},
        {TextNoTypePattern, "%s"},
        {TextNoByteSize, "%s"},
        {TextByteSizeTooLarge, "%s%s"},
        {TextLoginValueTooLong, "%d"},
        {TextLogGuessNotFound, "%s"},
    };
    // Walking all rows, not just the listed ones, catches both directions: a listed row that lost
    // or reordered a conversion, and an unlisted one that gained one. Order counts because the
    // arguments are matched by position: a text changed from "%s%d" to "%d%s" would read a pointer
    // as a number.
    for (int i = 0; i < TextCount; ++i) {
        auto id = static_cast<TextId>(i);
        SCOPED_TRACE(text(id));
        auto it = fixed.find(id);
        EXPECT_EQ(conversionsOf(text(id)), it == fixed.end() ? "" : it->second);
    }
}

TEST(TextTable, FileNamesSignaturesAndFilters) {
    EXPECT_EQ(text(TextPreferencesSignature).size(), 20u);
    // New project files are named in lower case; either case is offered.
    EXPECT_EQ(text(TextProjectExtension), "krv");
    EXPECT_NE(text(TextProjectFilter).find("*.krv"), std::string::npos);
    EXPECT_NE(text(TextProjectFilter).find("*.KRV"), std::string::npos);
    for (TextId name :
         {TextPreferencesFileName, TextHostCacheFileName, TextDefaultFolder, TextHelpFileName}) {
        // Without a slash each of these stays a single path component when it is joined to a
        // directory.
        EXPECT_EQ(text(name).find('/'), std::string::npos) << text(name);
    }
}

TEST(TextTable, IdentifierOutsideTheTableGivesEmptyText) {
    // TextCount is one past the last row and -1 is just before the first, so both ends of the
    // range check are covered.
    EXPECT_EQ(text(TextCount), "");
    EXPECT_EQ(text(static_cast<TextId>(-1)), "");
}

TEST(UnscrambleText, RotatesRightThenXorsWithTheKey) {
    struct Case {
        std::string input;
        std::string key;
        std::string expected;
    };
    // The key is applied after the rotation and starts at its first byte. For the last case "abcd"
    // becomes "dabc", and xor with 1, 2, 1, 2 gives "ecca"; xor before rotating would give a
    // different result.
    const Case cases[] = {
        {"abc", "", "abc"},                                          // empty key: unchanged
        {"a", "\x03", std::string(1, 'a' ^ 3)},                      // one byte: rotation changes nothing
        {"abc", "\x01", {'c' ^ 1, 'a' ^ 1, 'b' ^ 1}},                // "cab" xor 1
        {"abcd", "\x01\x02", {'d' ^ 1, 'a' ^ 2, 'b' ^ 1, 'c' ^ 2}},  // key repeats
    };
    for (const Case& c : cases) {
        std::string buffer = c.input;
        unscrambleText(buffer.data(), static_cast<int>(buffer.size()), c.key);
        EXPECT_EQ(buffer, c.expected) << c.input;
    }
}

TEST(UnscrambleText, TouchesOnlyTheGivenLengthAndUndoesScramble) {
    std::string buffer = "hello, world";
    // The xor turns "hello" into 03 00 15 07 0a, since the second letter equals the key's second
    // byte, and rotating left gives 00 15 07 0a 03. Scrambled bytes can thus hold a zero, which is
    // why the length is passed and not searched for. The rotation has to stay within these five
    // bytes, or the comma would move.
    scrambleText(buffer.data(), 5, "key");
    EXPECT_NE(buffer.substr(0, 5), "hello");
    EXPECT_EQ(buffer.substr(5), ", world");
    unscrambleText(buffer.data(), 5, "key");
    EXPECT_EQ(buffer, "hello, world");
}

}  // namespace
}  // namespace arv
