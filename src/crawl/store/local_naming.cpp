#include "crawl/store/local_naming.h"

#include <cstdint>
#include <limits>

#include "crawl/store/storage_layout.h"
#include "html/file_class.h"
#include "html/media_types.h"
#include "support/strings.h"
#include "url/local_directory.h"
#include "url/long_name.h"
#include "url/url_parts.h"
#include "url/web_address.h"

namespace arv {

namespace {

// Stem and extension as the counter splits them: the extension is the last "." and what
// follows ("" when there is no "."), so ".htaccess" has an empty stem.
void splitAtLastDot(std::string_view name, std::string_view& stem, std::string_view& extension) {
    const std::size_t dot = name.rfind('.');
    stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

// The extension of a file name as the file classes see it: after the last "." when that "." is
// not the first character.
std::string_view nameExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Six hex digits of the FNV-1a hash of an address's path, parameters and query: the same address
// gives the same digits on every machine and in every crawl, whatever order its pages come in,
// and whatever port its server listens on.
std::string queryDigits(const UrlPartViews& parts) {
    std::uint32_t hash = 2166136261u;
    const auto add = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
    };
    add(parts.path);
    add(";");
    add(parts.params);
    add("?");
    add(parts.query);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string digits;
    for (int shift = 20; shift >= 0; shift -= 4) digits += Hex[(hash >> shift) & 0x0F];
    return digits;
}

std::string hostFileStem(std::string_view netloc) {
    std::string host;
    splitHostPort(netloc, &host, nullptr);
    replaceChar(host, '.', '_');
    replaceChar(host, ':', '_');
    return host;
}

}  // namespace

std::string fitLocalName(std::string_view stem, std::string_view extension) {
    const std::size_t limit = MaxLocalNameBytes;
    std::string name;
    if (extension.size() >= limit) {
        // An "extension" that long is no extension worth keeping whole.
        name.assign(stem);
        name.append(extension);
        return std::string(utf8Prefix(name, limit));
    }
    name.assign(utf8Prefix(stem, limit - extension.size()));
    name.append(extension);
    return name;
}

namespace {

// One registry a name is made unique in: the project's own (keys are bare names, cut as the
// table file cuts them) or the folders' (keys are "folder/name").
struct NameScope {
    KeyedList<LocalNameEntry>& names;
    TextArena& texts;
    std::string prefix;

    // The folders' keys spell names as the disk holds them: "caf%C3%A9.htm" and "café.htm" are
    // one file.
    LocalNameEntry* find(std::string_view name) const {
        if (prefix.empty()) return names.at(names.find(name));
        return names.at(names.find(prefix + storedDiskName(name)));
    }
    void add(std::string_view name) {
        auto entry = std::make_unique<LocalNameEntry>();
        if (prefix.empty())
            entry->setLocalName(texts, name.substr(0, MaxRegistryLocalName));
        else
            entry->setLocalName(texts, prefix + storedDiskName(name));
        names.add(entry);
    }
};

std::string folderPrefix(std::string_view address, StorageMode mode) {
    return storedDiskDirectory(address, mode) + '/';
}

void makeUniqueIn(std::string& name, NameScope scope) {
    LocalNameEntry* entry = scope.find(name);
    if (!entry) {
        scope.add(name);
        return;
    }
    const std::string original = name;
    std::string_view stem, extension;
    splitAtLastDot(original, stem, extension);
    while (entry->Counter < std::numeric_limits<std::int32_t>::max()) {
        const std::string counter = std::to_string(entry->Counter);
        ++entry->Counter;
        // The counter is kept whole: the stem gives way when the name would grow too long.
        std::string candidate;
        if (counter.size() + extension.size() <= static_cast<std::size_t>(MaxLocalNameBytes)) {
            candidate = fitLocalName(stem, std::string(counter).append(extension));
        } else {
            candidate = std::string(utf8Prefix(original, MaxLocalNameBytes - counter.size())) + counter;
        }
        if (scope.find(candidate)) continue;
        // Made names are registered too, so a later address whose own name is index0.htm does
        // not share the file of the second index.htm.
        scope.add(candidate);
        name = std::move(candidate);
        return;
    }
}

}  // namespace

void makeNameUnique(std::string& name, LinkTable& table, std::string_view address) {
    if (name.size() > static_cast<std::size_t>(MaxLocalNameBytes)) {
        std::string_view stem, extension;
        splitAtLastDot(name, stem, extension);
        name = shortenLongName(stem, extension);
    }
    if (table.FolderMode < 0 || address.empty()) {
        makeUniqueIn(name, NameScope{table.LocalNames, table.Texts, {}});
        return;
    }
    makeUniqueIn(name, NameScope{table.FolderNames, table.Texts,
                                 folderPrefix(address, static_cast<StorageMode>(table.FolderMode))});
    if (!findLocalName(table, name)) registerLocalName(table, name);
}

void useFolderNames(LinkTable& table, StorageMode mode) {
    table.FolderNames.clear();
    table.FolderMode = -1;
    if (mode == StorageMode::SingleDirectory) return;
    table.FolderMode = static_cast<int>(mode);
    for (const LinkRecord& record : table.Records) {
        if (record.localName().empty()) continue;
        NameScope scope{table.FolderNames, table.Texts, folderPrefix(record.address(), mode)};
        if (!scope.find(record.localName())) scope.add(record.localName());
    }
}

bool nameAwaitsAnswer(std::string_view address) {
    UrlPartViews parts;
    const UrlPartMask mask = splitUrlViews(address, parts);
    std::string_view directory, fileName;
    if (!parts.path.empty()) splitUrlPathViews(parts.path, directory, fileName);
    fileName = fileName.substr(0, findAnyOf(fileName, ";?"));
    if (fileName.empty()) return false;  // a site root or a folder: a page's index
    const std::string_view extension = nameExtension(fileName);
    if (extension.empty()) return true;
    for (const std::string_view script : {"php", "asp", "aspx", "jsp", "cgi"})
        if (equalNoCase(extension, script)) return true;
    const FileClass known = fileClassOf(fileName);
    return (mask & UrlPartQuery) && (known == FileClass::NoExtension || known == FileClass::Other);
}

std::string answeredLocalName(std::string_view currentName, std::string_view offeredName,
                              std::string_view mediaType) {
    if (!offeredName.empty()) {
        // Spelled as the registry spells names: a space as %20, which the disk holds as a space.
        std::string offered;
        for (const char c : offeredName) {
            if (c == ' ')
                offered += "%20";
            else
                offered += c;
        }
        return offered == currentName ? std::string() : fitLocalName(offered, {});
    }
    const std::string_view wanted = extensionForMediaType(mediaType);
    if (wanted.empty() || extensionFitsMediaType(nameExtension(currentName), mediaType)) return {};
    std::string_view stem, extension;
    splitAtLastDot(currentName, stem, extension);
    if (stem.empty()) stem = currentName;
    return fitLocalName(stem, std::string(".").append(wanted));
}

std::string localNameFor(std::string_view address, LinkTable& table, NameRole role) {
    // One address, one file: a caller that asks again (two entries with one start address) gets
    // the name already given, and no name is used up for nothing.
    if (const LinkRecord* record = lookupRecord(table, address)) return std::string(record->localName());
    UrlPartViews parts;
    const UrlPartMask mask = splitUrlViews(address, parts);
    std::string name;
    std::string_view fileName;
    bool scriptQuery = false;  // the answer of a script to a query: one name for many addresses
    if (!parts.path.empty()) {
        // Split as the stored directories are, with the name whole: a long folder name stays a
        // folder, and a long file name keeps the extension that decides what the file is (it is
        // shortened in its stem below).
        std::string_view directory;
        splitStoredPath(parts.path, directory, fileName);
    }
    if (fileName.empty()) {
        // A site root: the host keeps two sites' roots apart.
        name = hostFileStem(parts.netloc);
        name += ".htm";
    } else {
        name.assign(fileName);
        const FileClass known = fileClassOf(fileName);
        scriptQuery = (mask & UrlPartQuery) && (known == FileClass::NoExtension || known == FileClass::Other);
        if (role == NameRole::Stylesheet) {
            if (!equalNoCase(nameExtension(name), "css")) setExtension(name, "css");
        } else if ((mask & UrlPartQuery) && (known == FileClass::NoExtension || known == FileClass::Other)) {
            // The answer of a script is read as a page: from disk a browser shows as HTML only
            // what is named so. (A name of a known class keeps it: theme.css?v=3 stays a sheet.)
            setExtension(name, "htm");
        } else if (nameExtension(name).empty()) {
            name += name.back() == '.' ? "htm" : ".htm";
        } else if (equalNoCase(nameExtension(name), "asp")) {
            name.resize(name.size() - 3);
            name += "htm";
        }
    }
    // The registry must see the name the disk will see: a NUL is stored as "_", so two addresses
    // that differ only there would otherwise share one file.
    replaceChar(name, '\0', '_');
    // The disk also holds %20 as a space, so a raw space is registered in that spelling: "a b.htm"
    // and "a%20b.htm" then get names of their own instead of one file.
    if (name.find(' ') != std::string::npos) {
        std::string spelled;
        for (char c : name) {
            if (c == ' ')
                spelled += "%20";
            else
                spelled += c;
        }
        name = std::move(spelled);
    }
    std::string_view stem, extension;
    splitAtLastDot(name, stem, extension);
    // The queries of one script share its file name: each gets the digits of its own address, so
    // that which of them keeps a plain name never depends on the order their pages arrive in. The
    // plain name is left to the address without a query that spells it.
    std::string queried;
    if (scriptQuery) {
        queried.assign(stem).append("-").append(queryDigits(parts));
        stem = queried;
    }
    name = shortenLongName(stem, extension);
    makeNameUnique(name, table, address);
    return name;
}

}  // namespace arv
