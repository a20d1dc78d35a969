#include "html/file_class.h"

#include <algorithm>
#include <array>

#include "support/strings.h"
#include "url/url_parts.h"
#include "url/web_address.h"

namespace arv {
namespace {

// Tested in this order; the first list holding the extension gives the class (1 to 9, then
// the stylesheets and fonts).
constexpr std::array<std::string_view, 10> ClassLists = {
    "htm;html;shtm;shtml;asp;ccs;",                        // 1 page
    "gif;jpg;jpeg;jpe;png;bmp;svg;webp;avif;ico;",         // 2 image
    "wav;au;snd;mid;mp3;ram;aiff;ogg;oga;opus;m4a;flac;",  // 3 audio
    "mov;avi;mpg;mp4;webm;ogv;",                           // 4 video
    "class;java;js;mjs;",                                  // 5 Java and scripts
    "cab;inf;ocx;",                                        // 6 ActiveX
    "spl;dpr;",                                            // 7 plug-in
    "exe;com;zip;",                                        // 8 program or archive
    "doc;pdf;txt;json;",                                   // 9 document
    "css;woff;woff2;ttf;otf;eot;",                         // 11 stylesheet or font
};

// A ";"-separated list holds the word when one of its blank-trimmed items equals it, ignoring
// ASCII case.
bool listHolds(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        std::size_t end = list.find(';');
        if (equalNoCase(trimBlanks(list.substr(0, end)), word)) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

std::string_view urlExtensionView(std::string_view address) {
    UrlPartViews parts;
    splitUrlViews(address, parts);
    std::string_view directory, fileName;
    splitUrlPathViews(parts.path, directory, fileName);
    return fileNameExtension(fileName);
}

// Index of the dot that starts the name's extension, or npos when the name has none (no dot, or
// only one as its first character).
std::size_t extensionDot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return (dot == std::string_view::npos || dot == 0) ? std::string_view::npos : dot;
}

}  // namespace

FileClass fileClassOf(std::string_view address) {
    std::string_view extension = urlExtensionView(address);
    if (extension.empty()) return FileClass::NoExtension;
    for (std::size_t i = 0; i + 1 < ClassLists.size(); ++i)
        if (listHolds(ClassLists[i], extension)) return static_cast<FileClass>(i + 1);
    if (listHolds(ClassLists.back(), extension)) return FileClass::Style;
    // A script's answer (list.php?page=2) is read, and stored, as a page.
    if (address.find('?') != std::string_view::npos) {
        UrlPartViews parts;
        if (splitUrlViews(address, parts) & UrlPartQuery) return FileClass::Page;
    }
    return FileClass::Other;
}

bool isScriptAddress(std::string_view address) {
    const std::string_view extension = urlExtensionView(address);
    return equalNoCase(extension, "js") || equalNoCase(extension, "mjs");
}

bool urlExtension(std::string_view address, std::string& extension) {
    extension.assign(urlExtensionView(address));
    return !extension.empty();
}

std::string_view fileNameExtension(std::string_view name) {
    std::size_t dot = extensionDot(name);
    if (dot == std::string_view::npos) return {};
    std::string_view extension = name.substr(dot + 1);
    return extension.substr(0, std::min(extension.size(), static_cast<std::size_t>(ExtensionMax)));
}

void setExtension(std::string& name, std::string_view extension) {
    std::size_t dot = extensionDot(name);
    if (dot == std::string::npos) {
        name.push_back('.');
    } else {
        name.resize(dot + 1);
    }
    name.append(extension);
}

bool replaceExtensionIf(std::string& name, std::string_view oldExtension, std::string_view newExtension) {
    if (!equalNoCase(fileNameExtension(name), oldExtension)) return false;
    // A name without an extension dot (".profile" included) gets one, so that the name itself is
    // never overwritten by the extension.
    setExtension(name, newExtension);
    if (name.size() > static_cast<std::size_t>(ExtendedFileNameMax)) name.resize(ExtendedFileNameMax);
    return true;
}

}  // namespace arv
