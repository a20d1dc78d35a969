// A large site copied whole: 200,000 generated pages of 2-5 KB with 10 links each (every page
// within six links of the first), served by nginx on 127.0.0.1 and copied with 64 connections,
// by this program's crawler and, side by side, by wget2 on the same site.
// Counters: pages stored, wall time, CPU time (user + system), peak resident memory, the budget
// of 16 MB + 200 bytes per address and the peak beyond those 16 MB per address; for the crawler
// also the CPU per 1,000 files over the first and the last tenth of the crawl and their ratio (a
// flat cost per file stays near 1).
// ARV_LARGE_SITE_PAGES changes the page count, ARV_LARGE_SITE_DIR where the site and the copies
// go (default /tmp/arv-large-site-UID; the site is generated once and kept, the copies are
// removed after each run). Needs nginx and wget2 installed (apt); make test does not.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crawl/reports/crawl_front_end.h"
#include "project/preferences.h"
#include "project/project.h"

// Handed to posix_spawnp so that nginx and wget2 inherit this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int LinksPerPage = 10;
constexpr int Connections = 64;

// Anything atoi reads as 10 or less, including text that is no number, falls back to 200000.
// Keeping the count above 10 also keeps pages / 10 at 1 or more, which the tenth thresholds and
// the divisions by a tenth rely on.
int pageCount() {
    const char* value = std::getenv("ARV_LARGE_SITE_PAGES");
    const int n = value ? std::atoi(value) : 200000;
    return n > 10 ? n : 200000;
}

std::string workDirectory() {
    if (const char* value = std::getenv("ARV_LARGE_SITE_DIR")) return value;
    return "/tmp/arv-large-site-" + std::to_string(getuid());
}

// Serves both as the path in the URL and as the file path below the site root, with at most 1000
// pages to a directory: page 12345 becomes /d12/p12345.htm. countFiles recognises pages by the
// leading p and the .htm ending, so the two must change together.
std::string pagePath(int i) { return "/d" + std::to_string(i / 1000) + "/p" + std::to_string(i) + ".htm"; }

std::string pageBody(int i, int pages) {
    std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n";
    for (int k = 1; k <= LinksPerPage; ++k) {
        // Page 0 links to 1 to 10, page 1 to 11 to 20 and so on, a tree with ten branches per page
        // that reaches every number. The modulo wraps the end round: with 200000 pages, page 19999
        // links to 199991 to 199999 and then to 0.
        const long target = (static_cast<long>(i) * LinksPerPage + k) % pages;
        body += "<a href=\"" + pagePath(static_cast<int>(target)) + "\">link " + std::to_string(k) + "</a>\n";
    }
    // A size from 2000 to 4999 that depends on the page number alone, so a regenerated site is
    // identical. Page 1 gets 2000 + 7919 % 3000 = 3919, an upper bound that the filler approaches
    // in whole lines; the 16 bytes held back leave room for the closing tags.
    const std::size_t size = 2000 + static_cast<std::size_t>((i * 7919L) % 3000);
    const std::string filler = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
    while (body.size() + filler.size() + 16 < size) body += filler;
    body += "</body></html>\n";
    return body;
}

// Writes the site once; a marker names the page count it was made for.
void generateSite(const std::string& root, int pages) {
    // Written after the last page, so an interrupted run leaves no marker and the next run starts
    // again from an empty directory. A different page count looks for a different marker and also
    // rebuilds the site.
    const std::string marker = root + "/.generated-" + std::to_string(pages);
    if (fs::exists(marker)) return;
    fs::remove_all(root);
    for (int i = 0; i < pages; ++i) {
        // Runs on the first page of each thousand, before any file is written to that directory.
        if (i % 1000 == 0) fs::create_directories(root + "/d" + std::to_string(i / 1000));
        std::ofstream(root + pagePath(i), std::ios::binary) << pageBody(i, pages);
    }
    std::ofstream(marker) << pages << "\n";
}

// A port free a moment ago. nginx cannot be handed a socket, so there is a short race with
// another program taking the port; the start-up check below then fails the run.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still 0, which lets the kernel choose a free one; getsockname then
    // reads back which it chose.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Probes by opening a connection and closing it at once. startNginx polls with it, and both
// benchmarks call it again to decide whether the server came up.
bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Takes the words by value because argv needs writable char pointers, which point into these
// strings and stay valid for the call. The list must end with a null pointer. Returns -1 when the
// program cannot be started.
pid_t spawn(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// A pid of -1 means there is no process to stop.
struct Nginx {
    pid_t pid = -1;
    int port = 0;
};

Nginx startNginx(const std::string& work, const std::string& site) {
    Nginx server;
    server.port = freePort();
    // All of nginx's temporary paths are set below the work directory, so it does not depend on
    // being able to write to its built-in locations.
    const std::string temp = work + "/nginx-temp";
    fs::create_directories(temp);
    // The stream is a temporary that closes at the end of this statement, so the configuration is
    // complete on disk before nginx reads it. "daemon off" keeps nginx as the spawned process, so
    // the stored pid is the one stopNginx must signal and wait for.
    std::ofstream(work + "/nginx.conf")
        << "worker_processes 2;\ndaemon off;\npid " << work << "/nginx.pid;\nerror_log " << work
        << "/nginx-error.log crit;\n"
           "events { worker_connections 1024; }\n"
           "http {\n  access_log off;\n  sendfile on;\n"
           "  keepalive_requests 1000000;\n  default_type text/html;\n"
        << "  client_body_temp_path " << temp << ";\n  proxy_temp_path " << temp << ";\n  fastcgi_temp_path "
        << temp << ";\n  uwsgi_temp_path " << temp << ";\n  scgi_temp_path " << temp << ";\n"
        << "  server { listen 127.0.0.1:" << server.port << "; root " << site << "; }\n}\n";
    server.pid = spawn({"nginx", "-p", work, "-e", work + "/nginx-error.log", "-c", work + "/nginx.conf"});
    // Polls every 10 ms for about 5 seconds at most, and not at all if the spawn failed. Running
    // out of tries is not reported here; callers must test the port themselves.
    for (int i = 0; i < 500 && server.pid > 0 && !accepts(server.port); ++i) usleep(10000);
    return server;
}

// SIGQUIT asks nginx for a graceful shutdown and waitpid reaps it. Resetting the pid makes a
// second call do nothing.
void stopNginx(Nginx& server) {
    if (server.pid <= 0) return;
    kill(server.pid, SIGQUIT);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
}

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Covers all threads of the calling process. In the forked crawler the count starts from zero, so
// the benchmark's earlier work is not included.
double selfCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// Searches at any depth, so it does not matter which directories a copier puts above the pages.
// Other files, such as the crawler's project file, are not counted, and a root that cannot be
// opened gives 0.
long countFiles(const std::string& root) {
    long n = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        n += it->is_regular_file() && it->path().filename().string().starts_with("p") &&
             it->path().extension() == ".htm";
    return n;
}

// Notes the crawler's CPU time when the fetched count passes a tenth, nine tenths and all.
class MeasuringFrontEnd : public arv::CrawlFrontEnd {
public:
    explicit MeasuringFrontEnd(int pages) : pages_(pages) {}
    void begin(std::string_view, int) override { marks[0] = selfCpu(); }
    void pump(arv::CrawlControl&, arv::CrawlWait& wait) override {
        if (wait.timeoutMs > 0) arv::waitForActivity(wait);
    }
    // A negative mark means not yet reached, so each is set once, at the first display at or past
    // its threshold. For 200000 pages the thresholds are 20000, 180000 and 200000. If the count
    // jumps past several between two calls, they get nearly the same time.
    void showDisplay(const arv::CrawlDisplay& display) override {
        const int thresholds[3] = {pages_ / 10, pages_ - pages_ / 10, pages_};
        for (int k = 0; k < 3; ++k)
            if (marks[k + 1] < 0 && display.fetched >= thresholds[k]) marks[k + 1] = selfCpu();
    }
    void appendRow(std::string_view, std::string_view) override {}
    void setRow(int, std::string_view, std::string_view) override {}
    void removeLastRow() override {}
    void clearRows() override {}
    // Nobody is there to answer during a benchmark, so every question gets a no.
    bool askYesNo(std::string_view, std::string_view) override { return false; }
    void showMessage(std::string_view, std::string_view, arv::MessageKind) override {}
    int runWithProgress(const std::function<int(arv::ProcessingView&)>&) override { return 0; }
    void end() override {}

    double marks[4] = {-1, -1, -1, -1};  // CPU seconds at the start, 1/10, 9/10 and all fetched

private:
    int pages_;
};

struct Figures {
    double wall = 0;
    double cpu = 0;
    double peakMB = 0;
    long stored = 0;
    // Stays at -1 when no tenths were measured, as for wget2; report then leaves out the three
    // counters derived from it.
    double firstTenthPer1000 = -1;
    double lastTenthPer1000 = -1;
    bool stopped = false;  // the crawl named a reason it stopped short
};

void report(benchmark::State& state, const Figures& f, int pages) {
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["stored"] = static_cast<double>(f.stored);
    state.counters["wall_s"] = f.wall;
    state.counters["cpu_s"] = f.cpu;
    state.counters["peak_rss_MB"] = f.peakMB;
    state.counters["budget_MB"] = 16.0 + 200.0 * pages / 1e6;
    // Every page is a known address here: the peak beyond the fixed 16 MB, shared among them.
    state.counters["peak_B_per_address"] = (f.peakMB - 16.0) * 1024.0 * 1024.0 / pages;
    if (f.firstTenthPer1000 > 0) {
        state.counters["cpu_per_1000_first_tenth_s"] = f.firstTenthPer1000;
        state.counters["cpu_per_1000_last_tenth_s"] = f.lastTenthPer1000;
        state.counters["last_to_first"] = f.lastTenthPer1000 / f.firstTenthPer1000;
    }
    if (f.stored < pages || f.stopped) state.SkipWithError("the copy is not complete");
}

// The crawl runs in a forked child, so wait4 can report its CPU time and peak memory apart from
// the benchmark process, just as it does for wget2.
void BM_LargeSiteArvenstow(benchmark::State& state) {
    const int pages = pageCount();
    const std::string work = workDirectory();
    generateSite(work + "/site", pages);
    Nginx server = startNginx(work, work + "/site");
    if (!accepts(server.port)) {
        state.SkipWithError("nginx did not start");
        stopNginx(server);
        return;
    }
    for (auto _ : state) {
        const std::string copy = work + "/copy-arvenstow";
        // Clears what an aborted run may have left, which would otherwise be counted as stored
        // pages.
        fs::remove_all(copy);
        fs::create_directories(copy);
        int pipeFds[2];
        if (pipe(pipeFds) != 0) std::abort();
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            arv::Project project;
            project.BaseDirectory = copy;
            project.Mode = arv::StorageMode::SitePathDirectories;
            auto entry = arv::createEntry();
            entry->Url = "http://127.0.0.1:" + std::to_string(server.port) + pagePath(0);
            entry->MaxLevel = 99;
            project.Entries.append(std::move(entry));
            arv::Preferences preferences;
            arv::setDefaultPreferences(preferences);
            preferences.Connections = Connections;
            // One site: every connection may go to its one host, as wget2's threads do.
            preferences.Extra.PerHostConnections = Connections;
            preferences.MinDiskSpaceMB = 0;
            preferences.UseProxy = 0;
            MeasuringFrontEnd front(pages);
            arv::CrawlResult result;
            arv::runCrawl(project, preferences, copy + "/large.krv", arv::CrawlMode::Rebuild, front, &result);
            // The marks live in the child's memory, so they travel to the parent through the pipe.
            // The order here must match the indexes the parent reads: four CPU marks, then the
            // stop flag. Forty bytes fit in the pipe's buffer, so the write does not wait for the
            // reader.
            double out[5] = {front.marks[0], front.marks[1], front.marks[2], front.marks[3],
                             result.stop != arv::CrawlStop::None ? 1.0 : 0.0};
            [[maybe_unused]] ssize_t n = write(pipeFds[1], out, sizeof out);
            // Leaves without running exit handlers or flushing stdio buffers copied from the
            // parent, which could print the benchmark's output twice.
            _exit(0);
        }
        // The parent must drop its own write end, or the read below would block forever if the
        // child died before writing.
        close(pipeFds[1]);
        // These values remain if the child sends nothing, and the per-tenth figures are then
        // skipped.
        double marks[5] = {-1, -1, -1, -1, 0};
        [[maybe_unused]] ssize_t n = read(pipeFds[0], marks, sizeof marks);
        close(pipeFds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        Figures f;
        f.wall = std::chrono::duration<double>(Clock::now() - start).count();
        f.cpu = cpuSeconds(usage);
        // Linux gives ru_maxrss in kilobytes.
        f.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        f.stored = countFiles(copy);
        // A tenth of the crawl in thousands of files, 20 for 200000 pages. If the first tenth used
        // 4 CPU seconds, that makes 0.2 seconds per 1000 files.
        const double tenth = pages / 10 / 1000.0;
        if (marks[1] > 0 && marks[3] > 0) {
            f.firstTenthPer1000 = (marks[1] - marks[0]) / tenth;
            f.lastTenthPer1000 = (marks[3] - marks[2]) / tenth;
        }
        f.stopped = marks[4] > 0;
        report(state, f, pages);
        fs::remove_all(copy);
    }
    stopNginx(server);
}

void BM_LargeSiteWget2(benchmark::State& state) {
    const int pages = pageCount();
    const std::string work = workDirectory();
    generateSite(work + "/site", pages);
    Nginx server = startNginx(work, work + "/site");
    if (!accepts(server.port)) {
        state.SkipWithError("nginx did not start");
        stopNginx(server);
        return;
    }
    for (auto _ : state) {
        const std::string copy = work + "/copy-wget2";
        fs::remove_all(copy);
        const auto start = Clock::now();
        // The depth is unlimited and robots handling is off, so wget2 follows every link, with as
        // many threads as the crawler has connections.
        const pid_t child = spawn(
            {"wget2", "-q", "-r", "-l", "inf", "--max-threads=" + std::to_string(Connections), "--robots=off",
             "-t", "1", "-P", copy, "http://127.0.0.1:" + std::to_string(server.port) + pagePath(0)});
        if (child <= 0) {
            state.SkipWithError("wget2 did not start");
            // Leaves the loop instead of returning, so that nginx is still stopped below.
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        Figures f;
        f.wall = std::chrono::duration<double>(Clock::now() - start).count();
        f.cpu = cpuSeconds(usage);
        f.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        f.stored = countFiles(copy);
        report(state, f, pages);
        fs::remove_all(copy);
    }
    stopNginx(server);
}

// One iteration, since each is a whole copy of the site. Real time is used because the work
// happens in a child process, which the benchmark's own CPU clock does not see.
BENCHMARK(BM_LargeSiteArvenstow)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LargeSiteWget2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
