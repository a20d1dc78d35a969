#include "url/local_directory.h"

#include <algorithm>

#include "support/strings.h"
#include "url/long_name.h"
#include "url/web_address.h"
#include "url/web_split.h"

namespace arv {
namespace {

constexpr std::size_t FirstPieceMax = LocalDirectoryCapacity - 1;
constexpr std::size_t AppendedMax = LocalDirectoryCapacity - 2;

void firstPiece(std::string& out, std::string_view piece) {
    out.assign(piece.substr(0, std::min(piece.size(), FirstPieceMax)));
}

// Whole or not at all.
bool appendPiece(std::string& out, std::string_view piece) {
    if (out.size() + piece.size() > AppendedMax) return false;
    out.append(piece);
    return true;
}

std::string_view withoutTrailingSeparator(std::string_view directory) {
    if (!directory.empty() && directory.back() == PathSeparator) directory.remove_suffix(1);
    return directory;
}

// Replaces the dots of the components "." and ".." of text[from..] by "_", so that no component
// can name the directory itself or its parent; the length stays the same.
void neutraliseDotComponents(std::string& text, std::size_t from) {
    std::size_t start = from;
    while (start <= text.size()) {
        std::size_t end = text.find(PathSeparator, start);
        if (end == std::string::npos) end = text.size();
        std::size_t length = end - start;
        if ((length == 1 && text[start] == '.') ||
            (length == 2 && text[start] == '.' && text[start + 1] == '.'))
            std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(start), length, '_');
        start = end + 1;
    }
}

// The address's host name without port, as it may stand as one directory component.
void appendHostName(std::string& out, std::string_view address, bool first) {
    std::string_view name = detail::hostNameView(detail::splitWebViews(address).host, nullptr);
    std::size_t start = out.size();
    bool written;
    if (name.empty()) name = "_";
    // An IPv6 host is a folder named like "[--1]": the brackets kept, each ":" (which some file
    // systems refuse) written "-". Links reach it through the same folder name.
    std::string ipv6Folder;
    if (name.front() == '[') {
        ipv6Folder.assign(name);
        for (char& c : ipv6Folder)
            if (c == ':') c = '-';
        name = ipv6Folder;
    }
    if (first) {
        firstPiece(out, name);
        start = 0;
        written = true;
    } else {
        written = appendPiece(out, name);
    }
    // A host name holds no "/", so it is one component: "." or ".." in it is neutralised alone.
    if (written) neutraliseDotComponents(out, start);
}

// The directory with every component too long for the file system shortened: a folder stays a
// folder, under the one name its links use too.
std::string withShortComponents(std::string_view directory) {
    std::string out;
    out.reserve(directory.size());
    std::size_t start = 0;
    while (start < directory.size()) {
        std::size_t end = directory.find(PathSeparator, start);
        if (end == std::string_view::npos) end = directory.size();
        out += shortenLongName(directory.substr(start, end - start));
        if (end < directory.size()) out += PathSeparator;
        start = end + 1;
    }
    return out;
}

// The directory part of the address's path, neutralised, appended whole or not at all.
void appendPathDirectory(std::string& out, std::string_view address) {
    std::string_view directory, fileName;
    splitStoredPath(detail::splitWebViews(address).path, directory, fileName);
    std::size_t start = out.size();
    if (appendPiece(out, withShortComponents(directory))) neutraliseDotComponents(out, start);
}

}  // namespace

void siteDirectory(std::string_view address, std::string& out) {
    appendHostName(out, address, true);
    dropTrailingSeparator(out);
}

void sitePathDirectory(std::string_view address, std::string& out) {
    appendHostName(out, address, true);
    appendPathDirectory(out, address);
    dropTrailingSeparator(out);
}

void localSiteDirectory(std::string_view address, std::string_view baseDirectory, std::string& out) {
    firstPiece(out, withoutTrailingSeparator(baseDirectory));
    if (appendPiece(out, std::string_view(&PathSeparator, 1))) appendHostName(out, address, false);
    dropTrailingSeparator(out);
}

void localPathDirectory(std::string_view address, std::string_view baseDirectory, std::string& out) {
    firstPiece(out, withoutTrailingSeparator(baseDirectory));
    if (appendPiece(out, std::string_view(&PathSeparator, 1))) {
        appendHostName(out, address, false);
        appendPathDirectory(out, address);
    }
    dropTrailingSeparator(out);
}

void splitStoredPath(std::string_view path, std::string_view& directory, std::string_view& fileName) {
    const std::size_t slash = path.rfind(PathSeparator);
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    directory = path.substr(0, nameStart);
    fileName = path.substr(nameStart);
    fileName = fileName.substr(0, findAnyOf(fileName, ";?"));
}

void relativeDirectory(std::string_view from, std::string_view to, std::string& out) {
    out.clear();
    if (from == to) return;

    // Drop the common leading components (while both are non-empty and equal).
    while (true) {
        std::size_t fromEnd = from.find(PathSeparator);
        std::size_t toEnd = to.find(PathSeparator);
        std::string_view fromPart = from.substr(0, fromEnd);
        std::string_view toPart = to.substr(0, toEnd);
        if (fromPart.empty() || toPart.empty() || fromPart != toPart) break;
        from = fromEnd == std::string_view::npos ? std::string_view() : from.substr(fromEnd + 1);
        to = toEnd == std::string_view::npos ? std::string_view() : to.substr(toEnd + 1);
    }

    if (from.empty()) {
        out.assign(to);
    } else {
        // Climb from what is left of `from` until it meets `to` or runs out.
        while (true) {
            from = withoutTrailingSeparator(from);
            std::size_t last = from.rfind(PathSeparator);
            from = last == std::string_view::npos ? std::string_view() : from.substr(0, last + 1);
            from = withoutTrailingSeparator(from);
            out.append("..").push_back(PathSeparator);
            if (from == to) break;
            if (from.empty()) {
                out.append(to);
                break;
            }
        }
    }
    dropTrailingSeparator(out);
}

void parentDirectory(std::string& directory) {
    if (directory.empty()) return;
    dropTrailingSeparator(directory);
    std::size_t last = directory.rfind(PathSeparator);
    directory.resize(last == std::string::npos ? 0 : last + 1);
    dropTrailingSeparator(directory);
}

void dropTrailingSeparator(std::string& directory) {
    if (!directory.empty() && directory.back() == PathSeparator) directory.pop_back();
}

}  // namespace arv
