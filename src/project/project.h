// The project the user edits and saves: its starting addresses (entries), each with its own
// limits, filters and credentials, and the options of the whole project. Plain records with
// free functions to create, copy and search them; the file form lives in project/project_file.h.
// Used by the crawl, both front ends and the project file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/record_list.h"

namespace arv {

// Text maxima of the records (bytes).
inline constexpr int ProjectDescriptionMax = 253;
inline constexpr int BaseDirectoryMax = 254;
inline constexpr int EntryTextMax = 254;
inline constexpr int EffectiveHostMax = 100;

// Local directory layout. A value read from a file outside 0..2 is kept as read.
enum class StorageMode : std::uint8_t { SingleDirectory = 0, SiteDirectory = 1, SitePathDirectories = 2 };

// The entry editor's presets (see project/quick_filter.h).
enum class QuickFilter : std::uint8_t {
    Customize = 0,
    PageTextImages = 1,
    PageAll = 2,
    DirectoryTextImages = 3,
    DirectoryAll = 4,
    SiteTextImages = 5,
    SiteAll = 6,
};
inline constexpr int QuickFilterCount = 7;

// One starting address. Flags are bytes, stored and read back as they are.
struct ProjectEntry {
    std::uint8_t ReservedFlag = 0;
    std::array<std::uint8_t, 11> ReservedBlock{};
    // 1: the entry's pages are rendered by a headless browser and stored as the scripts left them
    // (crawl/engine/render_pass.h); 0 (every older file, where these bytes were reserved): not.
    // KeepScripts 1: the rendered copy keeps its scripts runnable. RenderTabs: pages rendered at
    // once, 0 for the default.
    std::uint8_t Render = 0;
    std::uint8_t KeepScripts = 0;
    std::uint8_t RenderTabs = 0;
    // Query parameters dropped from every address the entry's crawl judges, by name: patterns
    // separated like IncludePatterns, '*' any run ("utm_*", "sid"). Empty: none.
    std::string DropQueryParameters;
    std::string Url;
    std::string Description;
    std::uint8_t Enabled = 1;
    std::uint8_t IncludeImages = 0;
    std::uint8_t IncludeAudio = 0;
    std::uint8_t IncludeVideo = 0;
    std::uint8_t IncludeJava = 0;
    std::uint8_t IncludeActiveX = 0;
    std::uint8_t IncludePlugins = 0;
    std::uint8_t IncludeOther = 0;
    std::uint8_t MaxLevel = 1;  // 1: the start page alone
    std::uint8_t ReservedFlag2 = 0;
    std::uint8_t ExternalLinks = 0;
    std::uint8_t SameDirectory = 0;
    std::string IncludePatterns;
    std::string ExcludePatterns;
    std::string UserName;
    std::string Password;  // as typed; protected only in the file
    QuickFilter Preset = QuickFilter::Customize;
    // 0 (every existing file): what a stored page needs to show is fetched also at the depth
    // limit and from other hosts; 1: page requisites are judged like any link.
    std::uint8_t NoRequisites = 0;
    std::int16_t ReservedWord = 0;
    // 1: the query's parameters are put in order of name (then value) when an address is judged,
    // so that one page linked with its parameters in two orders is stored once.
    std::uint8_t SortQuery = 0;
    // 0: robots.txt and robots meta tags are honoured for this entry's crawl; 1: ignored.
    std::uint8_t IgnoreRobots = 0;
    // 0: the sitemaps the site's robots.txt names (else its /sitemap.xml) feed the crawl their
    // addresses; 1: no sitemap is read. Reserved bytes of older files are 0: sitemaps on.
    std::uint8_t NoSitemaps = 0;
    // Header lines ("Name: value") sent on every request of this entry's fetches; kept in the text
    // file beside the project file (project/entry_headers.h), not in the entry's element.
    std::vector<std::string> Headers;
    // The entry's budgets and filters, kept in the text file beside the project file
    // (project/entry_limits.h), not in the entry's element; at their defaults nothing is kept.
    std::int64_t MaxFileSize = 0;           // an answer larger than this many bytes is skipped; 0: none
    std::vector<std::string> IncludeRegex;  // RE2 over the whole address: when any, one must match
    std::vector<std::string> ExcludeRegex;  // RE2 over the whole address: a match is never fetched
    std::vector<std::string> AcceptTypes;   // media type patterns (text/html, image/*): when any, only these
    std::vector<std::string> RejectTypes;   // media type patterns whose answers are never stored
    std::uint8_t NoTrapDetection = 0;       // 1: endless series are followed like any other links
    // The form login made before the entry's crawl: the login page's address (empty: none) and
    // the fields given to its form, in order; kept in the file beside the project file
    // (project/entry_login.h), the values protected there as passwords are.
    std::string LoginUrl;
    std::vector<std::pair<std::string, std::string>> LoginFields;
    // Run-time host after a redirection; owned by the crawl, never stored.
    std::string EffectiveHost;

    bool operator==(const ProjectEntry&) const = default;
};

// The element form of an entry in the project file (project_file.cpp). writeEntry answers false,
// writing nothing of the entry, when the password cannot be protected; readEntry answers null at
// the end of the stream.
bool writeEntry(RecordFileStream& stream, const ProjectEntry& entry);
std::unique_ptr<ProjectEntry> readEntry(RecordFileStream& stream);

enum CookieKeeping : std::int16_t { KeepAllCookies = 0, KeepPersistentCookies = 1, KeepNoCookies = 2 };

struct Project {
    RecordList<ProjectEntry> Entries{20, 5, writeEntry, readEntry};
    std::int16_t SelectedEntry = 0;
    std::string Description;
    std::string BaseDirectory;
    // 1: a crawl also writes a web archive (WARC) in the project's folder; 0 (every older file,
    // where this byte was reserved): none. Other values are kept as read and count as 1.
    std::uint8_t WebArchive = 0;
    // Which of a crawl's cookies stay beside the project for the next crawl (CookieKeeping): 0 (every
    // older file, where this word was reserved) all of them, 1 the persistent ones, 2 none. Other
    // values are kept as read and count as 0.
    std::int16_t KeepCookies = 0;
    std::int16_t ReservedWord2 = 0;
    std::int16_t DaysUpdate = 10;
    std::uint8_t ExtractEmail = 0;
    StorageMode Mode = StorageMode::SiteDirectory;
    std::uint8_t RemoveUnused = 0;
    // For this run only, never stored: where the web archive goes (empty: beside the project file,
    // named after it and the crawl's start) and the size at which a new file of it begins (0: the
    // archive's default).
    std::string WebArchiveFile;
    std::uint64_t WebArchiveMaxSize = 0;
};

// A new project with the defaults above and no entries. The base directory stays empty; the
// front ends fill it with defaultBaseDirectory() (platform/config_directory.h).
std::unique_ptr<Project> createProject();
// A new project whose base directory is the default one and whose updates check every page
// (DaysUpdate 0). Saved under a name, it takes a folder of its own (project/folder_owner.h).
std::unique_ptr<Project> createNewProjectState();
// Where the project's files are stored: its base directory, or the default one when it has none
// (a crawl stores an empty base's files there).
std::string storedBaseDirectory(const Project& project);

std::unique_ptr<ProjectEntry> createEntry();
// A new entry for an address, cut to EntryTextMax.
std::unique_ptr<ProjectEntry> createEntryForAddress(std::string_view address);
// Every stored field copied; the copy's EffectiveHost is empty.
std::unique_ptr<ProjectEntry> copyEntry(const ProjectEntry& entry);

// The first entry whose Url equals address, ignoring ASCII letter case and one trailing "/" on
// either side; -1 when none does.
int findEntryByUrl(const Project& project, std::string_view address);

struct AddressScan {
    int added = 0;
    // New addresses (not entries yet, each counted once) that did not fit: the project was full.
    int leftOut = 0;
};
// A new entry with the defaults for every address that findEntryByUrl would not find, inserted at
// consecutive indexes from at (0..count) in the given order; an address met twice is added once.
// Once the project holds MaxListElements entries the rest are counted, not added. O(entries +
// addresses): the entries already there are looked up in a hash set built once.
AddressScan addEntriesForAddresses(Project& project, const std::vector<std::string>& addresses, int at);

}  // namespace arv
