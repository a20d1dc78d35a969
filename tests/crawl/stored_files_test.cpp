#include "crawl/store/stored_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::fileExists;
using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Files may grow to limit bytes at most while it lives: a write past it fails (EFBIG) as a full
// disk's would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t oldHandler_ = SIG_DFL;
};

// A body held in memory lands whole under its name, over an earlier copy too, and leaves nothing
// beside it; one that cannot be written whole leaves the earlier copy (or nothing) in its place.
TEST(PlaceBody, AMemoryBodyLandsWholeOrLeavesTheEarlierCopy) {
    struct Case {
        const char* name;
        const char* earlier;  // nullptr: nothing stored before
        bool writeFails;
    };
    const Case cases[] = {
        {"new file", nullptr, false},
        {"over an earlier copy", "an earlier, longer copy of the body", false},
        {"new file, the write fails", nullptr, true},
        {"over an earlier copy, the write fails", "earlier", true},
    };
    const std::string body(4096, 'b');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string place = dir.file("a.gif");
        const std::string temp = dir.file("slot.tmp");  // the slot's, untouched by a memory body
        if (c.earlier) writeWholeFile(place, c.earlier);
        int error = 0;
        {
            FileSizeLimit limit(c.writeFails ? 100 : RLIM_INFINITY);
            error = placeBody(temp, place, true, body);
        }
        if (c.writeFails) {
            EXPECT_EQ(error, EFBIG);
            if (c.earlier) {
                EXPECT_EQ(readWholeFile(place), c.earlier);
            } else {
                EXPECT_FALSE(fileExists(place));
            }
        } else {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(readWholeFile(place), body);
        }
        const std::vector<std::string> names = namesIn(dir.path());
        EXPECT_EQ(names.size(), fileExists(place) ? 1u : 0u) << (names.empty() ? "" : names.front());
    }
}

// A body received into the slot's temporary file moves into place, over an earlier copy too.
TEST(PlaceBody, AFileBodyMovesIntoPlace) {
    TempDir dir;
    const std::string place = dir.file("a.gif");
    writeWholeFile(place, "earlier");
    writeWholeFile(dir.file("slot.tmp"), "received");
    EXPECT_EQ(placeBody(dir.file("slot.tmp"), place, false, {}), 0);
    EXPECT_EQ(readWholeFile(place), "received");
    EXPECT_FALSE(fileExists(dir.file("slot.tmp")));
}

}  // namespace
}  // namespace arv
