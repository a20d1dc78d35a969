// The program's table of literal texts: every message, caption, report pattern, default file name
// and file signature the program shows or writes. The texts are kept scrambled in the binary and
// restored once, at start, by `restoreTexts`; `text` hands out the restored row.
// It does not format: callers pass a row to their own snprintf-style code with the arguments that
// the row's comment names, in that order. Every front end and the crawl read their texts here.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// Placeholders are given after each identifier; a row without a note has none. "%d" takes an int,
// "%s" a NUL-terminated text.
enum TextId : int {
    TextProgramName,     // the program's name, caption of the main window and of every message box
    TextNoFile,          // caption suffix of an untitled project
    TextReady,           // status bar: idle
    TextLoading,         // status bar: a project file is being read
    TextSaving,          // status bar: a project file is being written
    TextYes,             // short affirmative word
    TextNo,              // short negative word
    TextProjectSummary,  // %s description, %s base directory, %s storage mode name, %s e-mail word
    TextNoDescription,   // stands for an empty project description
    TextModeSingle,      // storage mode names of the summary
    TextModeSite,
    TextModePath,
    TextAskSaveChanges,  // question before a modified project is discarded
    TextAskOverwrite,    // question before an existing file is replaced
    TextOpenTitle,       // file dialogs of projects
    TextSaveAsTitle,
    TextProjectFilter,     // a file-dialog filter offering *.KRV
    TextProjectExtension,  // "KRV", the project extension without its point
    TextNoEntrySelected,   // information and error messages of the main window
    TextNoClipboardText,
    TextNoAddressFound,
    TextScanProjectFull,  // %d addresses added, %d left out, %d the most entries a project holds
    TextNoBrowser,
    TextAddEntryCaption,  // entry editor
    TextEditEntryCaption,
    TextInvalidAddress,
    TextPasswordTooLong,      // %d: the longest password that can be stored
    TextLocalOptionsCaption,  // options dialogs
    TextPreferencesCaption,
    TextPickProgramTitle,
    TextProgramFilter,  // a file-dialog filter for programs
    TextAboutCaption,   // about box
    TextAboutBody,
    TextQuickViewCaption,      // quick view
    TextCannotOpenFile,        // %s file path
    TextPreferencesFileName,   // preferences file name, no directory
    TextPreferencesSignature,  // exactly 20 characters
    TextPreferencesReserved1,  // default of the preferences' reserved texts
    TextPreferencesReserved2,
    TextPreferencesReserved3,
    TextHelpFileName,       // help start page, relative to the help directory
    TextDefaultFolder,      // name of the default base download folder
    TextHostCacheFileName,  // host-name cache file name, no directory
    TextHostCacheSignature,
    TextProgramHomePage,  // web address of the program's home page
    TextCompanyHomePage,  // web address of the maker's home page
    TextProgramHomePageFailed,
    TextCompanyHomePageFailed,
    // The crawl.
    TextCrawlCaption,           // progress dialog caption, also the title of the cancel question
    TextSaveProjectFirst,       // a crawl of a project that was never saved
    TextCannotCreateDirectory,  // %s directory, %s the system's reason
    TextNetworkStartFailed,
    TextTakingUp,   // status of an address taken up by a connection
    TextResolving,  // %s host name
    TextConnecting,
    TextSending,
    TextWaitingReply,
    TextReceivingBytes,  // %d bytes received, %d bytes per second
    TextReceivingKilo,   // %d bytes received, %d whole kilobytes per second, %d tenths digit
    TextScanning,
    TextFinished,
    TextElapsed,             // %s elapsed time
    TextElapsedRemaining,    // %s elapsed time, %s remaining time
    TextCounts,              // %d fetched, %d addresses so far, %d failed, %d waiting
    TextCountsEmail,         // the same four, then %d e-mail addresses found
    TextAskRemoveUnused,     // the closing question after the kinds of files below
    TextAskRemoveUnusedOne,  // the same for a single file
    TextRemoveUnlinkedOne,   // one stored file no longer linked
    TextRemoveUnlinkedMany,  // %d stored files no longer linked
    TextRemoveFailedOne,     // one failure page of an address that failed
    TextRemoveFailedMany,    // %d failure pages of addresses that failed
    TextSummary,       // %s elapsed time, %d addresses processed, %s the counts (a crawl that ran to its end)
    TextSummaryEarly,  // the same for a crawl that ended early
    TextSummaryOne,    // %s elapsed time, %s the counts; the summary when one address was processed
    TextSummaryEarlyOne,      // the same for a crawl that ended early
    TextSummaryStored,        // %d pages and files stored
    TextSummaryCurrent,       // %d stored copies found current
    TextSummaryFailed,        // %d addresses failed
    TextSummaryCancelled,     // %d addresses not fetched because of a cancel
    TextSummaryRemoved,       // %d files removed
    TextSummaryEmails,        // %d e-mail addresses found
    TextSummaryEmailOne,      // one e-mail address found
    TextSummaryNothing,       // the counts when nothing was processed
    TextSummarySeparator,     // between two counts
    TextRowFailed,            // %s reason; a connection's row after its address failed
    TextRowCancelled,         // a connection's row whose address was not fetched because of a cancel
    TextLogCancelled,         // %s address; a log line of an address not fetched because of a cancel
    TextFailureNameNotFound,  // the reasons of a failed address, shown in rows, the log and the summary
    TextFailureRefused,
    TextFailureUnreachable,
    TextFailureTimedOut,
    TextFailureConnect,
    TextFailureLost,
    TextFailureNoAnswer,
    TextFailureHttp,  // %d HTTP status
    TextFailureRedirections,
    TextFailureBadRedirection,
    TextFailureRedirectLoop,
    TextFailureCannotStore,
    TextFailureBadAddress,
    TextFailureCancelled,
    TextFailureUnknown,
    TextAskCancel,
    TextRemovingFiles,          // label of the removal of unused files
    TextLogFailure,             // %s address with its reason; one line of the crawl log
    TextFailurePage,            // %s address, %s address; the page stored in place of a failed one
    TextIndexHead,              // the index page's head, HTML
    TextIndexLine,              // %s link target, %s link text; one line of the index page, HTML
    TextIndexFoot,              // the index page's foot, HTML
    TextNotAProject,            // %s file path, %s reason; a file chosen with Open that cannot be opened
    TextCannotSaveProject,      // %s file path, %s reason; the project file could not be written
    TextNotProjectReason,       // the reason when the file reads but holds no project
    TextUnknownFileError,       // the reason when the system gave none
    TextNoEntries,              // a download or view of a project without entries
    TextNoCrawlYet,             // a view of a project whose pages were never downloaded
    TextAskSaveBeforeDownload,  // an unsaved project's download
    TextSummaryStopped,         // %s summary, %s stop reason; the summary of a crawl that stopped early
    TextStopCancelled,          // stop reasons, named in the summary and the log
    TextStopDiskFull,
    TextStopMinimumFreeSpace,
    TextStopLimitReached,        // %s which limit
    TextStopWriteFailed,         // %s the system's error text
    TextLimitAddresses,          // %d the crawl's address limit; the limit that stops links being followed
    TextLogStopped,              // %s stop reason; the log's line of a crawl that stopped early
    TextLogWriteFailed,          // %s address, %s the system's error text; a fetch whose file was not written
    TextCannotWriteDirectory,    // %s directory; the base directory exists but cannot be written
    TextUnsafePlace,             // %s path; a write refused because the place is a symbolic link
    TextProjectBusy,             // %s lock file; a second crawl of one project refused
    TextFailureTooLong,          // the failure reason of a fetch stopped by the ceiling on its whole time
    TextFailureTooSlow,          // the failure reason of a body given up below the transfer floor
    TextRowStalled,              // %s row status, %d seconds; a busy row that has not changed for a while
    TextLogRobotsRefused,        // %s address; robots.txt refused it (logged once per address)
    TextRobotsRefusedCount,      // %d addresses; the summary's line about what robots.txt refused
    TextRobotsRefusedOne,        // the same line when robots.txt refused one address
    TextStopTooManyRequests,     // %s host; a host that answered every request with 429
    TextStopServiceUnavailable,  // %s host; a host that answered every request with 503 and a Retry-After
    TextStopRobotsUnreadable,   // %s host, %s reason; its robots.txt could not be read, nothing fetched there
    TextStopReportNotWritten,   // %s file, %s the system's reason; a report the crawl could not write
    TextStopArchiveNotWritten,  // %s the file and the system's reason; the web archive ends there
    TextStopInterrupted,        // a stop signal (SIGINT, SIGTERM, SIGHUP) ended the crawl
    TextLogCrawlDelayCut,       // %s host, %d seconds asked, %d seconds kept; a Crawl-delay above the cap
    TextLockNotAFile,           // %s lock file, %s what it is (TextKind...); the lock is no plain file
    TextKindLink,               // what stands where a plain file was wanted
    TextKindDirectory,
    TextKindDevice,
    TextKindOther,
    // The desktop program and the folders of projects.
    TextFolderOwned,             // %s base directory, %s owning project file, %s mark file; a crawl refused
    TextNextStepCertificate,     // after the failures: what to do about certificates not accepted
    TextNextStepRefused,         // after the failures: what to do about refused connections
    TextNextStepNameNotFound,    // after the failures: what to do about names not found
    TextStoppedNextUpdate,       // after a stopped crawl: what the next Update does
    TextCaptionFinished,         // %s crawl caption; the crawl window's title once the crawl ended
    TextCaptionStopped,          // %s crawl caption; the title once a crawl stopped early
    TextAskSaveChangesOf,        // %s project file name; closing or replacing a project with changes
    TextAskContinueInterrupted,  // opening a project whose last crawl did not end
    // Sizes and speeds of the progress views, in units of 1024.
    TextSizeBytes,    // %d bytes
    TextSizeKilo,     // %d whole KB, %d tenths
    TextSizeMega,     // %d whole MB, %d tenths
    TextSizeGiga,     // %d whole GB, %d tenths
    TextTransferred,  // %s size received, %s size per second over the crawl's elapsed time
    // The budgets and filters of a crawl.
    TextStopByteLimit,      // %s size; the crawl's byte budget stopped it
    TextStopDurationLimit,  // %s seconds; the crawl's time budget stopped it
    TextSkippedTooLarge,    // %s size, %s the limit; an answer larger than the entry allows
    TextSkippedType,        // %s media type; an answer of a type the entry does not store
    TextEndlessSeries,      // %s address, %d pages; a branch stopped by trap detection
    // The form login before a crawl.
    TextStopLoginFailed,        // %s login page; the login failed and the copy stopped before crawling
    TextLogLoginFailedWhy,      // %s login page, %s why (no secret in it); the log's line on the failure
    TextLogLoggedIn,            // %s login page; the login succeeded
    TextLogSessionLinkSkipped,  // %s address; a link that would end the login session
    TextLogSessionEndedBy,      // %s address; its answer cleared the login's session cookie
    // Rendering pages through a browser.
    TextRenderFailed,     // %s address, %s why; a page whose rendering failed, stored as fetched
    TextRenderNoBrowser,  // %s what is missing; rendering asked for, no browser to start
    // An entry's filters and form login as given (the command line and the entry editor word them alike).
    TextNoRegex,            // %s pattern, %s RE2's reason; a pattern the regex filters cannot read
    TextNoTypePattern,      // %s pattern; not type/subtype, type/* or *
    TextNoByteSize,         // %s text; not a size such as 1500, 10K, 3M or 2G
    TextByteSizeTooLarge,   // %s text, %s the largest size the setting takes
    TextLoginFieldsForm,    // the login's fields are not NAME=VALUE pairs (a part has no name)
    TextLoginValueTooLong,  // %d: the longest login value that can be stored protected
    TextLoginPageAddress,   // the login page is no http:// or https:// address
    TextLoginNeedsFields,   // a login page without fields to give its form
    TextLoginNeedsPage,     // login fields without a login page
    // Addresses guessed from script strings.
    TextLogGuessNotFound,  // %s address; a script's string named it, the server has no such file
    TextRowGuessNotFound,  // a connection's row after such an address
    TextCount              // not a text: the number of rows
};

// Restores every row in table order. Runs once; later calls do nothing.
void restoreTexts();

// The restored text of a row (restores the table first when that has not happened yet). An
// identifier outside the table gives an empty text.
const std::string& text(TextId id);

// The transformation of one row: with a non-empty key, the first length bytes are rotated
// right by one place and then XORed with the key, byte i with key[i mod key length].
void unscrambleText(char* buffer, int length, std::string_view key);

// The inverse of unscrambleText, for tools and tests.
void scrambleText(char* buffer, int length, std::string_view key);

// The bytes a row holds in the binary before restoring, and its key (tests compare them).
std::string_view scrambledText(TextId id);
std::string_view textKey(TextId id);

}  // namespace arv
