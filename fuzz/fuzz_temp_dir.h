// A private temporary directory for the fuzz targets that read from files: made once with
// mkdtemp under $TMPDIR, else /dev/shm (the writers sync every file they save, which costs
// nothing there), else /tmp, on first use and removed with everything in it when the
// process exits. Each target writes the input to a file here, reads it, and removes what the
// read made, so no input sees the files of an earlier one.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace arv::fuzz {

class FuzzTempDir {
public:
    static FuzzTempDir& instance() {
        static FuzzTempDir dir;
        return dir;
    }

    FuzzTempDir(const FuzzTempDir&) = delete;
    FuzzTempDir& operator=(const FuzzTempDir&) = delete;

    // Empty when the directory could not be made; the targets then skip the input.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Writes the bytes to a new file of that name; false when any byte failed.
    bool writeFile(const std::string& name, const std::uint8_t* data, std::size_t size) const {
        if (path_.empty()) return false;
        int fd = ::open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) {
                ::close(fd);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return ::close(fd) == 0;
    }

    // Removes everything inside the directory, keeping the directory itself.
    void clear() const {
        if (path_.empty()) return;
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::remove_all(item.path(), ec);
    }

private:
    FuzzTempDir() {
        const char* tmp = std::getenv("TMPDIR");
        for (std::string parent :
             {std::string(tmp ? tmp : ""), std::string("/dev/shm"), std::string("/tmp")}) {
            if (parent.empty()) continue;
            std::string pattern = parent + "/arv-fuzz-XXXXXX";
            if (::mkdtemp(pattern.data())) {
                path_ = pattern;
                break;
            }
        }
    }
    ~FuzzTempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    std::string path_;
};

}  // namespace arv::fuzz
