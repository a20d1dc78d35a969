// libFuzzer target: the entity-tag side file over arbitrary contents, against a table of a few
// records. Every tag it gives a record must be one that can be kept and sent back, and a save and
// load again must give each record the same tag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "crawl/store/entity_tags.h"
#include "fuzz_temp_dir.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

arv::LinkTable sampleTable() {
    arv::LinkTable table;
    for (const char* address : {"http://h/a.htm", "http://h/b.htm", "http://h/dir/c d.htm", "http://h"})
        (void)arv::addRecord(table, address, "x.htm");
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& dir = arv::fuzz::FuzzTempDir::instance();
    if (!dir.writeFile("in.etag", data, size)) return 0;
    arv::LinkTable table = sampleTable();
    if (!arv::loadEntityTags(table, dir.file("in.etag"))) return 0;
    std::vector<std::string> tags;
    for (int i = 0; i < table.Records.count(); ++i) {
        const std::string tag(table.Records.at(i)->etag());
        require(tag.empty() || arv::isKeepableEntityTag(tag));
        tags.push_back(tag);
    }
    require(arv::saveEntityTags(table, dir.file("out.etag")));
    arv::LinkTable again = sampleTable();
    // With no tag the file is removed, and the records stay without tags.
    (void)arv::loadEntityTags(again, dir.file("out.etag"));
    for (int i = 0; i < again.Records.count(); ++i)
        require(again.Records.at(i)->etag() == tags[static_cast<std::size_t>(i)]);
    return 0;
}
