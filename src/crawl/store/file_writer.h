// The crawl's writer thread: stored files are created and written off the crawl's loop. The loop
// hands over (path, bytes) under a short lock and never waits for the disk; the writer takes
// everything handed over since it last looked in one batch, so a burst of small files costs one
// wake-up, not one per file. Each body is written whole to a new file in the crawl's private
// temporary directory and renamed onto its place only then, so an interruption or a crash never
// leaves a file under its stored name that is not whole. What became of each write comes back to
// the loop as a plain result, taken when the loop asks. Used by the engine (engine/handed_writes.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace arv {

struct FileWrite {
    std::uint64_t id = 0;  // the caller's, given back with the result
    std::string path;      // the stored place, already checked as safe below the base directory
    std::string bytes;
};

struct FileWritten {
    std::uint64_t id = 0;
    int error = 0;  // 0: the file is whole at its place; else the errno of what failed
};

class FileWriter {
public:
    // tempDirectory: where files are made before their rename (in the base directory's file
    // system); empty: beside their places, under names starting with ".".
    explicit FileWriter(std::string tempDirectory);
    ~FileWriter();  // finishes what was handed over first
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Never waits for the disk. The writer is woken by kick(), or here once enough is waiting.
    void hand(FileWrite write);
    // Wakes the writer when enough waits for it, or waited long enough (called once per pass of
    // the loop).
    void kick();
    // The results come since the last call, without waiting.
    [[nodiscard]] std::vector<FileWritten> takeResults();
    // Waits until everything handed over is written (for the end of a crawl).
    void drain();
    // For tests: every batch waits this long before it is written, so that a crawl meets its
    // writes still under way.
    static void setBatchDelayForTests(int ms);

private:
    void run();

    std::string tempDirectory_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the writer waits for work here
    std::condition_variable drained_;  // drain() waits here
    std::vector<FileWrite> queue_;
    std::size_t queuedBytes_ = 0;
    std::chrono::steady_clock::time_point firstQueuedAt_;  // of the oldest in queue_
    std::vector<FileWritten> results_;
    bool writing_ = false;  // the writer holds a batch
    bool sleeping_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace arv
