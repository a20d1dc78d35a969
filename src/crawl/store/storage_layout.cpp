#include "crawl/store/storage_layout.h"

#include "crawl/store/link_table.h"
#include "support/strings.h"
#include "url/local_directory.h"
#include "url/url_parts.h"

namespace arv {

namespace {

// A component that the file system would read as "here" or "the parent", or as nothing at all,
// gets a name of its own; a NUL would end the path early.
void makeComponentSafe(std::string& component) {
    replaceChar(component, '\0', '_');
    if (component.empty() || component == ".") {
        component.assign(1, '_');
    } else if (component == "..") {
        component.assign(2, '_');
    }
}

// Every component of a relative "/"-separated directory made safe (an empty directory stays
// empty).
std::string safeRelativeDirectory(std::string_view directory) {
    std::string out;
    if (directory.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = directory.find('/', start);
        std::string component(directory.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        makeComponentSafe(component);
        if (!out.empty()) out += '/';
        out += component;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// A local name comes from the link table, which may have been read from a damaged file: it
// must stay one component.
std::string safeLocalName(std::string_view localName) {
    std::string name(localName);
    replaceChar(name, '/', '_');
    makeComponentSafe(name);
    return name;
}

std::string dropOneTrailingSlash(std::string_view directory) {
    std::string out(directory);
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

bool isPercent20(std::string_view text, std::size_t i) {
    return i + 2 < text.size() && text[i] == '%' && text[i + 1] == '2' && text[i + 2] == '0';
}

// The byte an escape at i spells, or -1.
int escapedByte(std::string_view text, std::size_t i) {
    if (i + 2 >= text.size() || text[i] != '%') return -1;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The bytes of a run of escapes at i that spells one whole non-ASCII UTF-8 character (no overlong
// form, no surrogate, nothing beyond U+10FFFF): 6 to 12 bytes of text, or 0. Such a run is the
// readable character on disk, and stays the run in a link text, which a browser decodes back.
std::size_t utf8EscapeRun(std::string_view text, std::size_t i) {
    const int lead = escapedByte(text, i);
    int count = 0;
    int low = 0x80, high = 0xBF;  // what the second byte may be
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k <= count; ++k) {
        const int byte = escapedByte(text, i + 3 * static_cast<std::size_t>(k));
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return 0;
    }
    return 3 * static_cast<std::size_t>(count + 1);
}

// %20 becomes the space and a run of escapes that spells a non-ASCII UTF-8 character becomes the
// character: the disk holds names as a file manager shows them.
// readable: a run of escapes that spells a UTF-8 character becomes it too.
void replacePercent20(std::string& path, std::size_t from, bool readable = true) {
    std::string out(path, 0, from);
    for (std::size_t i = from; i < path.size(); ++i) {
        if (isPercent20(path, i)) {
            out += ' ';
            i += 2;
        } else if (const std::size_t run = readable ? utf8EscapeRun(path, i) : 0; run > 0) {
            for (std::size_t k = 0; k < run; k += 3) out += static_cast<char>(escapedByte(path, i + k));
            i += run - 1;
        } else {
            out += path[i];
        }
    }
    path = std::move(out);
}

std::string fragmentOf(std::string_view address) { return std::string(urlFragmentView(address)); }

// The first piece cut to fit, every later one appended whole or not at all, then the path
// part escaped for the browser and the fragment added.
std::string buildLinkText(std::string_view directory, std::string_view name, std::string_view fragment,
                          Ampersands ampersands) {
    std::string text;
    if (directory.empty()) {
        copyToCapacity(text, name, LinkTextCapacity);
    } else {
        copyToCapacity(text, directory, LinkTextCapacity);
        if (appendWhole(text, "/", LinkTextCapacity)) appendWhole(text, name, LinkTextCapacity);
    }
    std::string tail;
    if (!fragment.empty()) {
        std::string probe = text;
        if (appendWhole(probe, "#", LinkTextCapacity)) {
            tail.push_back('#');
            if (appendWhole(probe, fragment, LinkTextCapacity)) tail.append(fragment);
        }
    }
    return escapeLinkPath(text, ampersands) + tail;
}

}  // namespace

std::string escapeLinkPath(std::string_view path, Ampersands ampersands) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() + 8);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A run of escapes that spells a non-ASCII UTF-8 character stands for the character the
        // disk holds, and reaches it as it is.
        if (c == '%') {
            if (const std::size_t run = utf8EscapeRun(path, i); run > 0) {
                out.append(path.substr(i, run));
                i += run - 1;
                continue;
            }
        }
        // %20 stands for the space the file name holds; every other "%" is a literal of the
        // name. A space (a directory from a path that held one) is written as %20 too, and "&"
        // (which an attribute value would read as a character reference) as %26 unless the
        // writer of the text escapes it for HTML itself. The rest would be read by a browser as
        // a query, a fragment, a scheme, a separator or the end of the attribute; bytes above
        // 127 would be re-encoded in the page's character set, while their escape gives the
        // browser the very byte on disk.
        const bool escape = (c == '%' && !isPercent20(path, i)) || c == ' ' ||
                            (c == '&' && ampersands == Ampersands::Escape) || c == '?' || c == '#' ||
                            c == ':' || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' ||
                            c < 0x20 || c >= 0x7F;
        if (escape) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string storedSiteDirectory(std::string_view address, StorageMode mode) {
    if (mode == StorageMode::SingleDirectory) return {};
    std::string directory;
    if (mode == StorageMode::SiteDirectory) {
        siteDirectory(address, directory);
    } else {
        sitePathDirectory(address, directory);
    }
    return safeRelativeDirectory(directory);
}

std::string storedDiskName(std::string_view localName) {
    std::string name = safeLocalName(localName);
    replacePercent20(name, 0);
    return name;
}

std::string storedDiskDirectory(std::string_view address, StorageMode mode) {
    std::string directory = storedSiteDirectory(address, mode);
    replacePercent20(directory, 0);
    return directory;
}

std::string localDirectoryFor(std::string_view address, std::string_view baseDirectory,
                              std::string_view projectFilePath, StorageMode mode) {
    std::string relative = mode == StorageMode::SingleDirectory
                               ? safeRelativeDirectory(projectFileStem(projectFilePath))
                               : storedSiteDirectory(address, mode);
    if (relative.empty()) relative.assign(1, '_');
    // The directory the crawl creates is the one the file goes in: %20 is a space here too.
    // Only what the address gave is decoded, never the user's own base directory.
    replacePercent20(relative, 0);
    // The whole relative directory is kept, whatever the base's length, so that the link texts
    // (built from the same relative directories) always reach the file.
    if (baseDirectory.empty()) return relative;
    std::string directory = dropOneTrailingSlash(baseDirectory);
    directory += '/';
    directory += relative;
    return directory;
}

std::string localFilePath(std::string_view address, std::string_view localName,
                          std::string_view baseDirectory, std::string_view projectFilePath,
                          StorageMode mode) {
    std::string name = safeLocalName(localName);
    replacePercent20(name, 0);
    std::string path = localDirectoryFor(address, baseDirectory, projectFilePath, mode);
    path += '/';
    path += name;
    return path;
}

std::string escapedLocalFilePath(std::string_view address, std::string_view localName,
                                 std::string_view baseDirectory, std::string_view projectFilePath,
                                 StorageMode mode) {
    std::string name = safeLocalName(localName);
    replacePercent20(name, 0, false);
    std::string relative = mode == StorageMode::SingleDirectory
                               ? safeRelativeDirectory(projectFileStem(projectFilePath))
                               : storedSiteDirectory(address, mode);
    if (relative.empty()) relative.assign(1, '_');
    replacePercent20(relative, 0, false);
    std::string path;
    if (!baseDirectory.empty()) path = dropOneTrailingSlash(baseDirectory) + '/';
    path += relative;
    path += '/';
    path += name;
    return path;
}

std::string localLinkText(std::string_view localName, std::string_view pageAddress,
                          std::string_view targetAddress, StorageMode mode) {
    if (mode == StorageMode::SingleDirectory) return localLinkTextFrom(localName, {}, targetAddress, mode);
    return localLinkTextFrom(localName, storedSiteDirectory(pageAddress, mode), targetAddress, mode);
}

std::string localLinkTextFrom(std::string_view localName, std::string_view pageDirectory,
                              std::string_view targetAddress, StorageMode mode) {
    const std::string name = safeLocalName(localName);
    std::string relative;
    if (mode != StorageMode::SingleDirectory)
        relativeDirectory(pageDirectory, storedSiteDirectory(targetAddress, mode), relative);
    return buildLinkText(relative, name, fragmentOf(targetAddress), Ampersands::Escape);
}

std::string indexLinkText(std::string_view projectFilePath, std::string_view localName,
                          std::string_view entryAddress, StorageMode mode) {
    std::string directory;
    if (mode == StorageMode::SingleDirectory) {
        directory = safeRelativeDirectory(projectFileStem(projectFilePath));
        if (directory.empty()) directory.assign(1, '_');
    } else {
        directory = storedSiteDirectory(entryAddress, mode);
    }
    // The index page writes its link texts escaped for HTML.
    return buildLinkText(directory, safeLocalName(localName), fragmentOf(entryAddress), Ampersands::Keep);
}

}  // namespace arv
