/*
 * Judges a download by two signs, either of which is enough: how its address's path ends, or else
 * its Content-Type. Both are compared without case against fixed lists, and the body itself is not
 * looked at.
 */
#include "http/compressed_file.h"

#include <string>

#include "support/strings.h"
#include "url/web_address.h"

namespace arv {
namespace {

constexpr std::string_view Extensions[] = {".gz", ".tgz", ".bz2", ".xz", ".zst", ".zip"};
constexpr std::string_view MediaTypes[] = {"application/gzip", "application/x-gzip",  "application/x-tar",
                                           "application/zip",  "application/x-bzip2", "application/x-xz",
                                           "application/zstd"};

bool endsWithNoCase(std::string_view text, std::string_view end) {
    // The size test comes first because the subtraction after it would wrap around for a text
    // shorter than end.
    return text.size() >= end.size() && equalNoCase(text.substr(text.size() - end.size()), end);
}

bool namedCompressed(std::string_view address) {
    std::string path;
    // An address that cannot be split is simply not named so; its Content-Type may still decide.
    if (!splitWebAddress(address, nullptr, &path, nullptr)) return false;
    const std::string_view name = std::string_view(path).substr(0, path.find('#'));
    for (const std::string_view extension : Extensions)
        if (endsWithNoCase(name, extension)) return true;
    return false;
}

bool typedCompressed(std::string_view contentType) {
    // Parameters are cut off first: "application/zip; x=1" is compared as "application/zip".
    const std::string_view type = trimBlanks(contentType.substr(0, contentType.find(';')));
    for (const std::string_view media : MediaTypes)
        if (equalNoCase(type, media)) return true;
    return false;
}

}  // namespace

bool isCompressedFile(std::string_view address, std::string_view contentType) {
    return namedCompressed(address) || typedCompressed(contentType);
}

}  // namespace arv
