// libFuzzer target: the stylesheet link finder and the srcset candidate finder over arbitrary
// text, then the stylesheet pass of the crawl over it (judging, recording and rewriting every
// link of a sheet on a small site). Every link found lies inside the text after the last one and
// the position moves forward; a url written back reads back as the same link; srcset candidates
// lie inside the value, in order, and never begin with a blank or a comma.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "crawl/links/css_rewriting.h"
#include "crawl/links/read_back.h"
#include "crawl/passes/stylesheet_pass.h"
#include "html/css_scanner.h"
#include "html/srcset.h"
#include "project/project.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void links(std::string_view text) {
    std::size_t position = 0;
    std::size_t last = 0;
    arv::StylesheetLink found;
    for (int guard = 0; guard <= static_cast<int>(text.size()); ++guard) {
        const std::size_t before = position;
        if (!arv::nextStylesheetLink(text, position, found)) {
            require(position == text.size());
            return;
        }
        require(position > before && position <= text.size());
        require(found.offset >= last && found.offset + found.length <= text.size() && found.length > 0);
        if (!found.comment.empty()) {
            const std::size_t at = static_cast<std::size_t>(found.comment.data() - text.data());
            require(at == found.offset + found.length && at + found.comment.size() == position);
        }
        last = found.offset + found.length;
        // Written back, the link reads the same.
        std::string sheet;
        if (found.import) {
            sheet = "@import ";
            arv::appendCssString(sheet, found.link);
        } else {
            arv::appendCssUrl(sheet, found.link);
        }
        std::size_t again = 0;
        arv::StylesheetLink read;
        if (!found.link.empty()) {
            require(arv::nextStylesheetLink(sheet, again, read));
            require(read.link == found.link);
            // And so does the comment that keeps it.
            arv::appendCssOldRef(sheet, found.link);
            again = 0;
            require(arv::nextStylesheetLink(sheet, again, read));
            std::string old;
            require(again == sheet.size() && arv::readCssOldRef(read.comment, old) && old == found.link);
        }
    }
    require(false);  // the position moves on at every link: the loop ends before this
}

void candidates(std::string_view value) {
    std::size_t position = 0;
    std::size_t last = 0;
    arv::SrcsetCandidate found;
    for (int guard = 0; guard <= static_cast<int>(value.size()); ++guard) {
        const std::size_t before = position;
        if (!arv::nextSrcsetCandidate(value, position, found)) return;
        require(position > before && position <= value.size());
        require(found.offset >= last && found.length > 0 && found.offset + found.length <= value.size());
        const char first = value[found.offset];
        require(first != ' ' && first != '\t' && first != '\n' && first != '\r' && first != '\f' &&
                first != ',');
        last = found.offset + found.length;
    }
    require(false);
}

void pass(std::string_view text) {
    arv::Project project;
    auto entry = std::make_unique<arv::ProjectEntry>();
    entry->Url = "http://h/index.htm";
    entry->MaxLevel = 3;
    entry->IncludeImages = 1;
    entry->NoRequisites = text.size() % 2;
    project.Entries.append(std::move(entry));
    project.BaseDirectory = "/nonexistent-base";
    project.Mode = static_cast<arv::StorageMode>(text.size() % 3);
    arv::LinkTable table;
    arv::CrawlQueue queue;
    arv::LinkContext context;
    context.project = &project;
    context.table = &table;
    context.queue = &queue;
    arv::CrawlItem sheet;
    sheet.Address = "http://h/css/a.css";
    sheet.LocalName = "a.css";
    sheet.Level = 2;
    std::string noBase;
    arv::LinkScratch scratch;
    const arv::LinkPage page{sheet, sheet, noBase, text.size() % 5 != 0, scratch};
    arv::PageLinkMemo memo;
    std::string out;
    arv::rewriteStylesheetText(text, page, context, &memo, out);
    while (auto item = queue.pop()) require(item->Address.find('#') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    links(text);
    candidates(text);
    pass(text);
    return 0;
}
