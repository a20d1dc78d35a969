// One crawl of a project at a time, and nothing left behind by one that died. The lock is an
// flock on ".STEM.lock" in the base directory, held for the crawl's whole run and released by the
// kernel when the crawl ends in any way (a SIGKILL included). Holding it, a crawl may remove what
// an earlier crawl of the same project left when it died: its private temporary directory
// (".arvenstow-crawl-STEM-XXXXXX") and the project files it was writing beside their names
// (".STEM.log.XXXXXX", ".STEM.htm.XXXXXX", ".STEM.txt.XXXXXX", ".STEM.b3.XXXXXX", "STEM.etag.new").
// Only those exact name forms are touched.
#pragma once

#include <string>
#include <string_view>

namespace arv {

class ProjectLock {
public:
    ProjectLock() = default;
    ~ProjectLock();
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    enum class Outcome { Held, Busy, Failed, NotAFile };
    // What stands at the lock's name when it is no plain file.
    enum class Kind { File, Link, Directory, Device, Other };
    // Takes the lock of the project in baseDirectory without waiting. Busy: another crawl of the
    // project holds it; Failed: the lock file cannot be made (errno is kept in error()); NotAFile:
    // something else stands at its name (kind() says what), which is never opened through.
    Outcome acquire(std::string_view baseDirectory, std::string_view projectFilePath);
    void release();
    const std::string& path() const { return path_; }
    int error() const { return error_; }
    Kind kind() const { return kind_; }

private:
    int fd_ = -1;
    int error_ = 0;
    Kind kind_ = Kind::File;
    std::string path_;
};

// The private temporary directory's name prefix for the project: ".arvenstow-crawl-STEM-" (the stem
// cut to 100 bytes).
std::string crawlTempPrefix(std::string_view projectFilePath);

// Removes what a dead crawl of the project left in baseDirectory (see above). Call only while
// holding the project's lock. Answers the number of files and directories removed.
int removeCrawlLeftovers(const std::string& baseDirectory, std::string_view projectFilePath);

// A new private directory inside baseDirectory for one crawl's temporary files, named after the
// project (see crawlTempPrefix); empty on failure, with errno set.
std::string createCrawlTempDirectory(const std::string& baseDirectory, std::string_view projectFilePath);
// Removes the directory and the files left in it.
void removeCrawlTempDirectory(const std::string& directory);

}  // namespace arv
