/*
 * Collects names, then searches a page's raw bytes for them; every doubt is answered with true, so
 * an error leads to a needless pass and not a missed link.
 */
#include "crawl/engine/unfetched_names.h"

#include <fcntl.h>
#include <unistd.h>

namespace arv {
namespace {

// A name a link text carries byte for byte (localLinkText escapes every other byte).
bool writtenAsItIs(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_' || c == '~';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

void UnfetchedNames::add(std::string_view localName) {
    if (everyPage_) return;
    // With 64 names held, a 65th gives up the search for good, even if it repeats one.
    if (!writtenAsItIs(localName) || names_.size() >= UnfetchedNamesLookedFor) {
        everyPage_ = true;
        names_.clear();
        return;
    }
    names_.emplace_back(localName);
}

bool UnfetchedNames::mayBeLinkedFrom(const std::string& path) const {
    if (everyPage_) return true;
    if (names_.empty()) return false;
    // A symbolic link as the last path component fails to open, and so counts as true.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return true;
    std::string text;
    char block[64 * 1024];
    ssize_t n = 0;
    while ((n = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    // Text cut short by a read error cannot prove a name absent.
    if (n < 0) return true;
    // A bare substring match: "a.htm" is also found inside "data.htm".
    for (const std::string& name : names_)
        if (text.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace arv
