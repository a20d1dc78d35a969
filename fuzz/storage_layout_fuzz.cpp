// libFuzzer target: where a stored address goes on disk. The input is an address, a line feed,
// a local name (as a damaged link table could hold it), a line feed and a second address (missing
// pieces are empty). Local names given to addresses must be bare file names within the file
// system's limit and unique; every stored path, under every storage mode (an unknown mode
// value included), must lie inside the base directory; link texts and file classes must come out
// of any address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crawl/store/link_table.h"
#include "crawl/store/local_naming.h"
#include "crawl/store/storage_layout.h"
#include "html/file_class.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view Base = "/base";
constexpr std::string_view ProjectFile = "/projects/site.krv";
constexpr arv::StorageMode Modes[] = {arv::StorageMode::SingleDirectory, arv::StorageMode::SiteDirectory,
                                      arv::StorageMode::SitePathDirectories,
                                      static_cast<arv::StorageMode>(7)};

// Components of a relative path: none empty, "." or "..".
void requireSafeComponents(std::string_view rest) {
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view component = rest.substr(start, end - start);
        require(!component.empty() && component != "." && component != "..");
        start = end + 1;
    }
}

void requireBelowBase(std::string_view path) {
    require(path.size() > Base.size() + 1 && path.substr(0, Base.size()) == Base && path[Base.size()] == '/');
    requireSafeComponents(path.substr(Base.size() + 1));
}

void requireBareName(std::string_view name) {
    require(!name.empty() && static_cast<int>(name.size()) <= arv::MaxLocalNameBytes);
    require(name.find('/') == std::string_view::npos);
    require(name != "." && name != "..");
}

std::string_view nextLine(std::string_view& input) {
    std::size_t newline = input.find('\n');
    std::string_view line = input.substr(0, newline);
    input = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view address = nextLine(input);
    std::string_view damagedName = nextLine(input);
    std::string_view other = input;

    arv::LinkTable table;
    std::string name = arv::localNameFor(address, table);
    requireBareName(name);
    std::string otherName = arv::localNameFor(other, table);
    requireBareName(otherName);
    require(otherName != name);

    std::string unique(damagedName);
    arv::makeNameUnique(unique, table);
    require(unique != name && unique != otherName);
    (void)arv::fitLocalName(damagedName, other.substr(0, 40));

    for (arv::StorageMode mode : Modes) {
        std::string site = arv::storedSiteDirectory(address, mode);
        if (!site.empty()) {
            require(site.front() != '/');
            requireSafeComponents(site);
        }
        requireBelowBase(arv::localDirectoryFor(address, Base, ProjectFile, mode));
        requireBelowBase(arv::localFilePath(address, name, Base, ProjectFile, mode));
        requireBelowBase(arv::localFilePath(address, damagedName, Base, ProjectFile, mode));
        requireBelowBase(arv::localFilePath(other, otherName, Base, ProjectFile, mode));
        (void)arv::localLinkText(otherName, address, other, mode);
        (void)arv::localLinkText(damagedName, other, address, mode);
        (void)arv::indexLinkText(ProjectFile, name, address, mode);
    }
    (void)arv::escapeLinkPath(damagedName);

    (void)arv::fileClassOf(address);
    std::string extension;
    (void)arv::urlExtension(address, extension);
    std::string renamed(damagedName);
    arv::setExtension(renamed, extension);
    (void)arv::replaceExtensionIf(renamed, "asp", "htm");
    (void)arv::fileNameExtension(damagedName);
    return 0;
}
