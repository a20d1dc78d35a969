#include "html/media_types.h"

#include "support/strings.h"

namespace arv {
namespace {

struct MediaExtension {
    std::string_view type;
    std::string_view extension;  // the one a new name gets
    std::string_view others;     // further extensions that fit, separated by spaces
};

// The first row of a type gives the extension a stored name gets.
constexpr MediaExtension Table[] = {
    {"application/pdf", "pdf", ""},
    {"application/zip", "zip", ""},
    {"application/x-zip-compressed", "zip", ""},
    {"application/gzip", "gz", "tgz"},
    {"application/x-gzip", "gz", "tgz"},
    {"application/x-tar", "tar", ""},
    {"application/x-bzip2", "bz2", ""},
    {"application/x-xz", "xz", ""},
    {"application/x-7z-compressed", "7z", ""},
    {"application/json", "json", ""},
    {"application/xml", "xml", ""},
    {"text/xml", "xml", ""},
    {"application/rss+xml", "rss", "xml"},
    {"application/atom+xml", "atom", "xml"},
    {"application/javascript", "js", "mjs"},
    {"text/javascript", "js", "mjs"},
    {"application/msword", "doc", ""},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", ""},
    {"application/vnd.ms-excel", "xls", ""},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", ""},
    {"application/vnd.ms-powerpoint", "ppt", ""},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx", ""},
    {"application/vnd.oasis.opendocument.text", "odt", ""},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods", ""},
    {"application/epub+zip", "epub", ""},
    {"application/rtf", "rtf", ""},
    {"application/wasm", "wasm", ""},
    {"image/png", "png", ""},
    {"image/jpeg", "jpg", "jpeg jpe"},
    {"image/gif", "gif", ""},
    {"image/webp", "webp", ""},
    {"image/avif", "avif", ""},
    {"image/svg+xml", "svg", "svgz"},
    {"image/x-icon", "ico", ""},
    {"image/vnd.microsoft.icon", "ico", ""},
    {"image/bmp", "bmp", ""},
    {"image/tiff", "tif", "tiff"},
    {"audio/mpeg", "mp3", ""},
    {"audio/ogg", "ogg", "oga"},
    {"audio/wav", "wav", ""},
    {"audio/flac", "flac", ""},
    {"audio/webm", "weba", ""},
    {"video/mp4", "mp4", "m4v"},
    {"video/webm", "webm", ""},
    {"video/ogg", "ogv", ""},
    {"video/quicktime", "mov", ""},
    {"font/woff", "woff", ""},
    {"font/woff2", "woff2", ""},
    {"font/ttf", "ttf", ""},
    {"font/otf", "otf", ""},
    {"text/plain", "txt", "text"},
    {"text/csv", "csv", ""},
    {"text/css", "css", ""},
    {"text/markdown", "md", ""},
    {"text/calendar", "ics", ""},
};

bool listsWord(std::string_view words, std::string_view word) {
    while (!words.empty()) {
        const std::size_t space = words.find(' ');
        if (equalNoCase(words.substr(0, space), word)) return true;
        if (space == std::string_view::npos) break;
        words.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

std::string mediaTypeOf(std::string_view contentType) {
    std::string type = trimBlanks(TrimMode::Both, contentType.substr(0, contentType.find(';')));
    for (char& c : type) c = foldLower(c);
    return type;
}

bool isHtmlMediaType(std::string_view mediaType) {
    return mediaType == "text/html" || mediaType == "application/xhtml+xml";
}

std::string_view extensionForMediaType(std::string_view mediaType) {
    for (const MediaExtension& row : Table)
        if (row.type == mediaType) return row.extension;
    return {};
}

bool extensionFitsMediaType(std::string_view extension, std::string_view mediaType) {
    if (extension.empty()) return false;
    for (const MediaExtension& row : Table) {
        if (row.type != mediaType) continue;
        if (equalNoCase(row.extension, extension) || listsWord(row.others, extension)) return true;
    }
    return false;
}

}  // namespace arv
