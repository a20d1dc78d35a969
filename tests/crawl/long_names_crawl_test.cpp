// A whole crawl of a site whose folder names pass the file system's limit on one name: the
// folders are made under their shortened names, the pages are stored in them, and the rewritten
// links reach them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "crawl/engine/crawl_run.h"
#include "crawl_fixture.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"
#include "url/long_name.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;
using testing::readWholeFile;

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class LongNamesCrawl : public CrawlFixture {};

TEST_F(LongNamesCrawl, AFolderNameTooLongForTheDiskStaysAFolder) {
    const std::string d(300, 'D');
    server.route("/index.htm", ok("<html><a href=\"" + d + "/\">folder</a> <a href=\"" + d +
                                  "/page.htm\">page</a></html>"));
    server.route("/" + d + "/", ok("<html>folder index <a href=\"page.htm\">p</a></html>"));
    server.route("/" + d + "/page.htm", ok("<html>page <a href=\"../index.htm\">home</a></html>"));
    project.Mode = StorageMode::SitePathDirectories;
    appendEntry(server.url("/index.htm"), 3, true);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.failed, 0);

    const std::string folder = hostDir() + "/" + shortenLongName(d);
    ASSERT_TRUE(isDirectory(folder)) << folder;
    EXPECT_NE(readWholeFile(folder + "/page.htm").find("page"), std::string::npos);
    // Nothing in the host folder but the start page and the long folder: no file took its name.
    for (const std::string& name : namesIn(hostDir()))
        EXPECT_TRUE(name == "index.htm" || name == shortenLongName(d)) << name.size() << " " << name;

    // The links of the start page reach the folder's files, and the page in it links back.
    const std::string index = readWholeFile(hostDir() + "/index.htm");
    EXPECT_NE(index.find("href=\"" + shortenLongName(d) + "/page.htm\""), std::string::npos) << index;
    const std::vector<std::string> inFolder = namesIn(folder);
    ASSERT_EQ(inFolder.size(), 2u);
    const std::string folderIndex = inFolder[0] == "page.htm" ? inFolder[1] : inFolder[0];
    EXPECT_NE(index.find("href=\"" + shortenLongName(d) + "/" + folderIndex + "\""), std::string::npos)
        << index;
    EXPECT_NE(readWholeFile(folder + "/page.htm").find("href=\"../index.htm\""), std::string::npos);
}

}  // namespace
}  // namespace arv
