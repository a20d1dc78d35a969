// libFuzzer target: the link-table file reader over arbitrary file contents, then the lookups
// the crawl makes in what it read. A table it accepts must find every element of its lists by its
// key (so no key twice), and must save and load again to the same lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crawl/store/link_table.h"
#include "fuzz_temp_dir.h"
#include "support/record_list.h"

namespace {

// The element at an index the caller has checked; a null here is a fault of the list.
template <typename List>
const auto& element(const List& list, int index) {
    const auto* item = list.at(index);
    if (!item) std::abort();
    return *item;
}

// Every element is found at its own index: no key is held twice.
template <typename List, typename Key>
void checkKeys(const List& list, Key key) {
    for (int i = 0; i < list.count(); ++i)
        if (list.find(key(element(list, i))) != i) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& dir = arv::fuzz::FuzzTempDir::instance();
    if (!dir.writeFile("in.b3", data, size)) return 0;

    arv::LinkTable table;
    if (arv::loadLinkTable(table, dir.file("in.b3")) == 1) {
        checkKeys(table.Records, [](const arv::LinkRecord& r) { return r.address(); });
        checkKeys(table.LocalNames, [](const arv::LocalNameEntry& e) { return e.localName(); });
        checkKeys(table.Aliases,
                  [](const arv::AddressAlias& a) -> const std::string& { return a.RedirectedAddress; });

        for (int i = 0; i < table.Records.count(); ++i) {
            const arv::LinkRecord& record = element(table.Records, i);
            (void)arv::findRecord(table, record.address());
            (void)arv::lookupRecord(table, record.redirectedTo());
            (void)arv::findLocalName(table, record.localName());
        }
        for (int i = 0; i < table.Aliases.count(); ++i)
            (void)arv::resolveRecord(table, element(table.Aliases, i).RedirectedAddress);
        (void)arv::countRemovalCandidates(table, false);

        if (arv::saveLinkTable(table, dir.file("out.b3")) == 1) {
            arv::LinkTable again;
            if (arv::loadLinkTable(again, dir.file("out.b3")) != 1 ||
                again.Records.count() != table.Records.count() ||
                again.LocalNames.count() != table.LocalNames.count() ||
                again.Aliases.count() != table.Aliases.count())
                std::abort();
            for (int i = 0; i < table.Records.count(); ++i) {
                const arv::LinkRecord& a = element(table.Records, i);
                const int j = again.Records.find(a.address());
                if (j < 0) std::abort();
                const arv::LinkRecord& b = element(again.Records, j);
                if (a.address() != b.address() || a.localName() != b.localName() || a.title() != b.title() ||
                    a.redirectedTo() != b.redirectedTo() || a.Status != b.Status || a.Level != b.Level)
                    std::abort();
            }
        }
    }
    dir.clear();
    return 0;
}
