// File classes: every address the crawl considers is put in one of twelve classes by the extension
// of its file name, which decides whether an entry lets it be fetched and whether it is parsed as
// a page. Also the small extension operations that local naming uses.
// Does not look at content types or file contents. Called by the crawl rules, the connection slot,
// link rewriting and local naming.
#pragma once

#include <string>
#include <string_view>

namespace arv {

enum class FileClass : unsigned char {
    NoExtension = 0,  // parsed as a page
    Page = 1,         // htm html shtm shtml asp ccs; parsed as a page
    Image = 2,
    Audio = 3,
    Video = 4,
    Java = 5,
    ActiveX = 6,
    Plugin = 7,
    Program = 8,  // programs and archives
    Document = 9,
    Other = 10,  // any other extension
    // Stylesheets and web fonts: part of the page that links them, fetched whatever the class
    // boxes say; stored as fetched (a stylesheet then gets its own link pass).
    Style = 11,
};

inline constexpr int ExtensionMax = 100;
inline constexpr int FileNameMax = 255;
// replaceExtensionIf never lets a name grow past this.
inline constexpr int ExtendedFileNameMax = 256;

// An address with a query whose extension is of no class (list.php?page=2) is a script's
// answer, read and stored as a page.
FileClass fileClassOf(std::string_view address);
// Classes 0 and 1 are parsed as pages; every other class is stored as fetched.
inline bool isPageClass(FileClass fileClass) {
    return fileClass == FileClass::NoExtension || fileClass == FileClass::Page;
}

// True for an address whose file name ends in .js or .mjs: a script, which a page that names it
// in a SCRIPT tag or a preload needs whatever the entry's class boxes say.
bool isScriptAddress(std::string_view address);

// The extension of the address's file name (path only: never the query, parameters or fragment);
// true when there is one.
bool urlExtension(std::string_view address, std::string& extension);
// The text after the last "." when that "." is not the first character, cut at ExtensionMax;
// empty otherwise. A view into name.
std::string_view fileNameExtension(std::string_view name);

// Replaces the text after the last "."; a name without "." (or whose only "." is its first
// character) gets "." and the extension appended.
void setExtension(std::string& name, std::string_view extension);
// When the name's extension equals oldExtension ignoring ASCII case, replaces it by newExtension
// (appending "." first when the name has no extension dot) and answers true; else false and the
// name unchanged.
bool replaceExtensionIf(std::string& name, std::string_view oldExtension, std::string_view newExtension);

}  // namespace arv
