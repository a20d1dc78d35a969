#include "crawl/store/entity_tags.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "support/file_modes.h"
#include "support/paths.h"
#include "support/regular_file.h"

namespace arv {

std::string entityTagFilePath(std::string_view projectFilePath, std::string_view baseDirectory) {
    std::string path = linkTablePath(projectFilePath, baseDirectory);
    if (path.ends_with(".b3")) path.resize(path.size() - 3);
    return path + ".etag";
}

bool isKeepableEntityTag(std::string_view tag) {
    if (tag.empty() || tag.size() > EntityTagMax) return false;
    for (const char c : tag) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
}

namespace {

// An address that a line can carry whole: no line end in it.
bool fitsOneLine(std::string_view address) {
    return !address.empty() && address.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

bool loadEntityTags(LinkTable& table, const std::string& path) {
    // A FIFO at the name would hold the crawl until someone wrote to it.
    if (!unreadableReason(path).empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != EntityTagFileHeader) return false;
    // Each line: the tag, one blank, the record's address to the line's end.
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const std::string_view tag = std::string_view(line).substr(0, blank);
        const std::string_view address = std::string_view(line).substr(blank + 1);
        if (!isKeepableEntityTag(tag)) continue;
        const int index = findRecord(table, address);
        if (LinkRecord* record = table.Records.at(index)) record->setEtag(table.Texts, tag);
    }
    return true;
}

bool saveEntityTags(const LinkTable& table, const std::string& path) {
    auto written = [](const LinkRecord& record) {
        return isKeepableEntityTag(record.etag()) && fitsOneLine(record.address());
    };
    bool any = false;
    for (const LinkRecord& record : table.Records) {
        if (written(record)) {
            any = true;
            break;
        }
    }
    if (!any) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    const std::string fresh = path + ".new";
    // Never through a link planted at the name in the base directory.
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          creationMode(FileAccess::Shared));
    if (fd < 0) return false;
    // Written in blocks as it is made: the lines of a large site's tags would otherwise all be held
    // at once, at the end of the crawl when the table is largest.
    constexpr std::size_t Block = 64 * 1024;
    std::string text = std::string(EntityTagFileHeader) + "\n";
    bool ok = true;
    for (const LinkRecord& record : table.Records) {
        if (!written(record)) continue;
        text.append(record.etag()).append(" ").append(record.address()).append("\n");
        if (text.size() >= Block) {
            ok = ok && writeAllBytes(fd, text.data(), text.size());
            text.clear();
        }
    }
    ok = ok && writeAllBytes(fd, text.data(), text.size());
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(fresh.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(fresh.c_str());
    return ok;
}

}  // namespace arv
