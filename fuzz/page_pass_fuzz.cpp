// libFuzzer target: the page pass over an arbitrary fetched page, stored into a base directory
// inside the private temporary directory, then the stored page passed again as the update run
// does. The input's length picks the storage mode and whether links are followed, so every
// mode is met without spending input bytes. Besides running clean: the title keeps to its
// capacity, a page without "<" is stored unchanged, the pass from memory without the e-mail
// scan stores the same page, and every address the pass queued has no fragment and is stored
// inside the base directory. The same input read as a fetched script (the script pass) and by
// the script scanners: every string and navigation literal lies within the input, after the
// one before it, and the pass follows no more strings than the scanner found.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "crawl/passes/page_pass.h"
#include "crawl/passes/script_pass.h"
#include "crawl/store/link_record.h"
#include "crawl/store/link_table.h"
#include "crawl/store/storage_layout.h"
#include "fuzz_temp_dir.h"
#include "html/email_collection.h"
#include "html/script_addresses.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/record_list.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr int TitleCapacity = 199;

std::string readAll(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[8192];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// The path lies below base and no component of the rest leaves it.
void requireBelow(std::string_view path, std::string_view base) {
    require(path.size() > base.size() + 1 && path.substr(0, base.size()) == base && path[base.size()] == '/');
    std::string_view rest = path.substr(base.size() + 1);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view component = rest.substr(start, end - start);
        require(!component.empty() && component != "." && component != "..");
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& dir = arv::fuzz::FuzzTempDir::instance();
    if (!dir.writeFile("fetched.tmp", data, size)) return 0;

    arv::Project project;
    auto entry = std::make_unique<arv::ProjectEntry>();
    entry->Url = "http://h/d/p.htm";
    entry->MaxLevel = 3;
    entry->IncludeImages = 1;
    entry->IncludeJava = 1;
    entry->IncludeOther = static_cast<std::uint8_t>(size % 2);
    entry->ExternalLinks = static_cast<std::uint8_t>((size / 2) % 2);
    project.Entries.append(std::move(entry));
    project.BaseDirectory = dir.file("base");
    project.Mode = static_cast<arv::StorageMode>(size % 3);
    const bool follow = (size / 3) % 4 != 0;

    arv::LinkTable table;
    arv::CrawlQueue queue;
    arv::EmailCollection emails(true);
    arv::PagePassContext context;
    context.project = &project;
    context.table = &table;
    context.queue = &queue;
    context.projectFile = dir.file("site.krv");
    context.emails = &emails;

    arv::CrawlItem page;
    page.Address = "http://h/d/p.htm";
    page.LocalName = "p.htm";
    page.Level = 1;
    const std::string stored = arv::localFilePath(page.Address, page.LocalName, project.BaseDirectory,
                                                  context.projectFile, project.Mode);
    (void)arv::createDirectories(
        arv::localDirectoryFor(page.Address, project.BaseDirectory, context.projectFile, project.Mode));

    std::string title;
    require(arv::processPage(dir.file("fetched.tmp"), page, page, context, title, TitleCapacity, follow));
    require(static_cast<int>(title.size()) <= TitleCapacity - 2);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find('<') == std::string_view::npos) require(readAll(stored) == input);

    // The same page from memory and without the e-mail scan, which copies text and plain tags in
    // runs instead of piece by piece: into a second base directory, the same page and title.
    {
        arv::Project other;
        auto copy = std::make_unique<arv::ProjectEntry>(*project.Entries.at(0));
        other.Entries.append(std::move(copy));
        other.BaseDirectory = dir.file("base2");
        other.Mode = project.Mode;
        arv::LinkTable otherTable;
        arv::CrawlQueue otherQueue;
        arv::PagePassContext plain;
        plain.project = &other;
        plain.table = &otherTable;
        plain.queue = &otherQueue;
        plain.projectFile = context.projectFile;
        const std::string otherStored = arv::localFilePath(page.Address, page.LocalName, other.BaseDirectory,
                                                           plain.projectFile, other.Mode);
        (void)arv::createDirectories(
            arv::localDirectoryFor(page.Address, other.BaseDirectory, plain.projectFile, other.Mode));
        std::string otherTitle;
        arv::processPageInMemory(input, page, page, plain, otherTitle, TitleCapacity, follow);
        require(readAll(otherStored) == readAll(stored));
        require(otherTitle == title);
    }

    // The stored page read again, as an update finds it.
    require(arv::processPage(stored, page, page, context, title, TitleCapacity, follow));

    // The input as a script: the scanners keep within it and move on at every find.
    std::size_t strings = 0;
    for (int navigation = 0; navigation < 2; ++navigation) {
        std::size_t position = 0;
        std::size_t last = 0;
        arv::ScriptString found;
        while (navigation ? arv::nextNavigationLiteral(input, position, found)
                          : arv::nextScriptString(input, position, found)) {
            require(found.offset >= last && found.offset + found.length <= input.size());
            require(position > found.offset + found.length - (found.length > 0 ? 1 : 0));
            require(position <= input.size());
            last = found.offset + found.length;
            if (!navigation) ++strings;
            if (!navigation) (void)arv::looksLikeScriptAddress(input.substr(found.offset, found.length));
        }
        require(position == input.size());
    }
    (void)arv::mayHoldScriptedLink(input);
    arv::CrawlItem script;
    script.Address = "http://h/d/s.js";
    script.LocalName = "s.js";
    script.Level = 1;
    script.Binary = 1;
    require(static_cast<std::size_t>(arv::followScriptLinks({}, input, script, script, context, follow)) <=
            strings);

    while (std::unique_ptr<arv::CrawlItem> item = queue.pop()) {
        require(item->Address.find('#') == std::string::npos);
        requireBelow(arv::localFilePath(item->Address, item->LocalName, project.BaseDirectory,
                                        context.projectFile, project.Mode),
                     project.BaseDirectory);
    }
    dir.clear();
    return 0;
}
