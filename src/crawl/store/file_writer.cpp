#include "crawl/store/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "crawl/store/stored_files.h"
#include "support/paths.h"

namespace arv {

namespace {

// A batch is woken early once this much waits, so memory held by hand-overs stays bounded.
constexpr std::size_t WakeAtCount = 256;
constexpr std::size_t WakeAtBytes = 8 * 1024 * 1024;
// kick() wakes the writer once this many files or bytes wait, or the oldest waited this long: a
// crawl that finishes a file or two a pass would otherwise pay a wake-up for each.
constexpr std::size_t KickAtCount = 16;
constexpr std::size_t KickAtBytes = 1024 * 1024;
constexpr auto KickAfter = std::chrono::milliseconds(10);

std::atomic<int> batchDelayMs{0};

// Writes bytes to a new file and renames it onto path; 0, else the errno of what failed (and the
// new file is gone). A rename replaces a symbolic link at path rather than following it.
int writeWhole(const std::string& tempDirectory, const FileWrite& write) {
    std::string tempPath;
    errno = 0;
    const int fd = createBeside(write.path, tempDirectory, "write", tempPath);
    if (fd < 0) return errno != 0 ? errno : EIO;
    errno = 0;
    int error = writeAllBytes(fd, write.bytes.data(), write.bytes.size()) ? 0 : (errno != 0 ? errno : EIO);
    if (::close(fd) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0 && std::rename(tempPath.c_str(), write.path.c_str()) != 0)
        error = errno != 0 ? errno : EIO;
    if (error != 0) ::unlink(tempPath.c_str());
    return error;
}

}  // namespace

FileWriter::FileWriter(std::string tempDirectory) : tempDirectory_(std::move(tempDirectory)) {
    thread_ = std::thread([this] { run(); });
}

FileWriter::~FileWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void FileWriter::hand(FileWrite write) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) firstQueuedAt_ = std::chrono::steady_clock::now();
        queuedBytes_ += write.bytes.size();
        queue_.push_back(std::move(write));
        wake = sleeping_ && (queue_.size() >= WakeAtCount || queuedBytes_ >= WakeAtBytes);
        if (wake) sleeping_ = false;
    }
    if (wake) wake_.notify_one();
}

void FileWriter::kick() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake = sleeping_ && !queue_.empty() &&
               (queue_.size() >= KickAtCount || queuedBytes_ >= KickAtBytes ||
                std::chrono::steady_clock::now() - firstQueuedAt_ >= KickAfter);
        if (wake) sleeping_ = false;
    }
    if (wake) wake_.notify_one();
}

std::vector<FileWritten> FileWriter::takeResults() {
    std::vector<FileWritten> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(results_);
    return taken;
}

void FileWriter::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!queue_.empty()) {
        sleeping_ = false;
        wake_.notify_one();
    }
    drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void FileWriter::setBatchDelayForTests(int ms) { batchDelayMs.store(ms); }

void FileWriter::run() {
    std::vector<FileWrite> batch;
    std::vector<FileWritten> done;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Woken only by kick() and the like; a spurious wake-up with work waiting takes it too.
        while (queue_.empty() && !stop_) {
            sleeping_ = true;
            wake_.wait(lock);
        }
        sleeping_ = false;
        if (queue_.empty()) break;  // stopping, and everything is written
        batch.swap(queue_);
        queuedBytes_ = 0;
        writing_ = true;
        lock.unlock();
        done.clear();
        if (const int delay = batchDelayMs.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        for (const FileWrite& write : batch) done.push_back({write.id, writeWhole(tempDirectory_, write)});
        batch.clear();
        lock.lock();
        results_.insert(results_.end(), done.begin(), done.end());
        writing_ = false;
        if (queue_.empty()) drained_.notify_all();
    }
}

}  // namespace arv
