/*
 * Checks how entity tags travel between a link table and a text file that holds a header and then
 * one tag and address per line. A single table and path go through load, save, clearing and a
 * foreign header in turn, so each step relies on the state the one before it left.
 */
#include "crawl/store/entity_tags.h"

#include <gtest/gtest.h>

#include <string>

#include "crawl/store/link_table.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;

TEST(EntityTags, LoadSkipsWhatCannotBeKeptAndSaveRemovesAnEmptyFile) {
    testing::TempDir dir;
    const std::string path = dir.file("site.etag");
    LinkTable table;
    LinkRecord* a = addRecord(table, "http://h/a.htm", "a.htm");
    LinkRecord* b = addRecord(table, "http://h/b.htm", "b.htm");
    ASSERT_TRUE(a && b);
    // Only the first entry can be kept: the second has no address, the third names an address the
    // table lacks, and the fourth has a control character in its tag. The literal is split after
    // \x01 because the hex escape would otherwise swallow the letters of "bad".
    testing::writeWholeFile(path, std::string(EntityTagFileHeader) +
                                      "\n\"1\" http://h/a.htm\nbroken-line\n\"2\" http://h/none.htm\n"
                                      "\x01"
                                      "bad http://h/b.htm\n");
    EXPECT_TRUE(loadEntityTags(table, path));
    EXPECT_EQ(a->etag(), "\"1\"");
    EXPECT_EQ(b->etag(), "");
    b->setEtag(table.Texts, "W/\"2\"");
    EXPECT_TRUE(saveEntityTags(table, path));
    EXPECT_EQ(readWholeFile(path),
              std::string(EntityTagFileHeader) + "\n\"1\" http://h/a.htm\nW/\"2\" http://h/b.htm\n");
    // An empty tag and one with a blank both stay out of the file, so nothing is left to write and
    // the save succeeds by removing it.
    a->setEtag(table.Texts, {});
    b->setEtag(table.Texts, "has blank");
    EXPECT_TRUE(saveEntityTags(table, path));
    EXPECT_FALSE(testing::fileExists(path));
    testing::writeWholeFile(path, "another header\n\"1\" http://h/a.htm\n");
    EXPECT_FALSE(loadEntityTags(table, path));
    // The tag was emptied above, so this shows that a file with another header sets nothing, even
    // from a well-formed line.
    EXPECT_EQ(a->etag(), "");
}

}  // namespace
}  // namespace arv
