// End-to-end crawl benchmark: a generated site of 2,000 pages (25 links and 4 images each,
// 15-30 KB) served on 127.0.0.1 by a child process that answers every request after a fixed
// 20 ms, and charges one more 20 ms round trip on the first request of every new connection, as a
// real network would; it keeps connections open for HTTP/1.1 requests. Mirrored with 1, 16 and 64
// connections, in HTTP/1.1 and in the HTTP/1.0 mode (second argument 1); BM_MirrorSiteWarc is the same
// crawl writing a web archive beside the copy, for the CPU it costs. `bench_crawl --serve`
// runs the server alone and prints its port, for other clients to be measured against it. The crawler runs in
// a child process of its own, so its CPU time (user + system) and peak resident memory are its alone.
// Counters: wall time, the wall-time limit responses x 20 ms / connections and the ratio to it, CPU seconds
// per 1,000 stored files, peak memory, and the server's worst lateness beyond its 20 ms (showing it is not
// the bottleneck).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "crawl/reports/crawl_front_end.h"
#include "generated_site.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace {

using arv::bench::pinTo;
using arv::bench::processorForRole;
using arv::bench::seconds;

using arv::bench::SiteImages;
using arv::bench::SitePages;
using arv::bench::SiteResponses;

constexpr int DelayMs = 20;
constexpr int NewConnectionMs = 20;

using Clock = std::chrono::steady_clock;

// The server: one poll() loop over every connection; an answer goes out DelayMs after its request
// arrived, whatever else is pending. Writes its worst lateness (ms) to report when it is stopped.
[[noreturn]] void serve(int listener, int report) {
    struct Client {
        int fd;
        std::string in, out;
        std::size_t sent = 0;
        Clock::time_point due{};
        bool answered = false;
        Clock::time_point accepted{}, firstSend{};
        bool keep = false;  // an HTTP/1.1 request: read the next one after the answer
        int requests = 0;
    };
    // Summed over the answers: accept to complete request, and first to last byte of the answer.
    double requestMs = 0, sendingMs = 0;
    arv::bench::buildSiteAnswers();
    std::vector<Client> clients;
    double worstLateMs = 0;
    double totalLateMs = 0;
    int answered = 0;
    static volatile sig_atomic_t stop = 0;
    signal(SIGTERM, [](int) { stop = 1; });
    while (!stop) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        auto now = Clock::now();
        int timeout = 50;
        for (Client& c : clients) {
            short events = 0;
            if (!c.answered)
                events = POLLIN;
            else if (now >= c.due)
                events = POLLOUT;
            else
                timeout = std::min<int>(
                    timeout, static_cast<int>(
                                 std::chrono::duration_cast<std::chrono::milliseconds>(c.due - now).count()) +
                                 1);
            fds.push_back({c.fd, events, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) continue;
        if (fds[0].revents & POLLIN) {
            while (true) {
                int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                if (fd < 0) break;
                clients.push_back({fd, {}, {}});
                clients.back().accepted = Clock::now();
            }
        }
        now = Clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            short revents = i + 1 < fds.size() ? fds[i + 1].revents : 0;
            if (!c.answered && (revents & (POLLIN | POLLHUP))) {
                char buffer[4096];
                ssize_t n = read(c.fd, buffer, sizeof buffer);
                if (n > 0) c.in.append(buffer, static_cast<std::size_t>(n));
                if (c.in.find("\r\n\r\n") != std::string::npos) {
                    std::size_t space = c.in.find(' ');
                    std::string target = c.in.substr(space + 1, c.in.find(' ', space + 1) - space - 1);
                    c.keep = c.in.find(" HTTP/1.1\r\n") != std::string::npos &&
                             c.in.find("Connection: close") == std::string::npos;
                    c.out = arv::bench::siteAnswerFor(target, c.keep);
                    c.in.clear();
                    c.answered = true;
                    // A new connection costs one more round trip before its first answer.
                    c.due =
                        now + std::chrono::milliseconds(DelayMs + (c.requests++ == 0 ? NewConnectionMs : 0));
                    requestMs += std::chrono::duration<double, std::milli>(now - c.accepted).count();
                } else if (n <= 0) {
                    c.sent = std::string::npos;
                }
            } else if (c.answered && now >= c.due) {
                if (c.sent == 0) {
                    double late = std::chrono::duration<double, std::milli>(now - c.due).count();
                    worstLateMs = std::max(worstLateMs, late);
                    totalLateMs += late;
                    ++answered;
                    c.firstSend = now;
                }
                ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) c.sent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) c.sent = std::string::npos;
                if (c.sent >= c.out.size()) {
                    sendingMs +=
                        std::chrono::duration<double, std::milli>(Clock::now() - c.firstSend).count();
                    if (c.keep) {
                        c.accepted = Clock::now();
                        c.sent = 0;
                        c.answered = false;
                        c.out.clear();
                    } else {
                        c.sent = std::string::npos;
                    }
                }
            }
        }
        for (std::size_t i = 0; i < clients.size();) {
            if (clients[i].sent == std::string::npos) {
                close(clients[i].fd);
                clients[i] = clients.back();
                clients.pop_back();
            } else {
                ++i;
            }
        }
    }
    double figures[4] = {worstLateMs, answered > 0 ? totalLateMs / answered : 0,
                         answered > 0 ? requestMs / answered : 0, answered > 0 ? sendingMs / answered : 0};
    [[maybe_unused]] ssize_t w = write(report, figures, sizeof figures);
    _exit(0);
}

struct Server {
    pid_t pid = -1;
    int port = 0;
    int report = -1;
};

Server startServer() {
    Server server;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 512);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    server.port = ntohs(address.sin_port);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::abort();
    server.pid = fork();
    if (server.pid == 0) {
        close(pipeFds[0]);
        pinTo(processorForRole(0));
        serve(listener, pipeFds[1]);
    }
    close(pipeFds[1]);
    close(listener);
    server.report = pipeFds[0];
    return server;
}

struct ServerFigures {
    double worstLateMs = -1;  // lateness of an answer beyond its 20 ms
    double meanLateMs = -1;
    double meanRequestMs = -1;  // from the accept to the complete request
    double meanSendingMs = -1;  // from the answer's first byte sent to its last
};

ServerFigures stopServer(Server& server) {
    kill(server.pid, SIGTERM);
    double figures[4] = {-1, -1, -1, -1};
    [[maybe_unused]] ssize_t n = read(server.report, figures, sizeof figures);
    waitpid(server.pid, nullptr, 0);
    close(server.report);
    return {figures[0], figures[1], figures[2], figures[3]};
}

class QuietFrontEnd : public arv::CrawlFrontEnd {
public:
    void begin(std::string_view, int) override {}
    void pump(arv::CrawlControl&, arv::CrawlWait& wait) override {
        ++pumps;
        if (wait.timeoutMs <= 0) return;
        auto start = Clock::now();
        rowsAtSleep += rows;
        arv::waitForActivity(wait);
        waited += std::chrono::duration<double>(Clock::now() - start).count();
        ++waits;
    }
    long pumps = 0;
    long waits = 0;
    long rows = 0;
    long rowsAtSleep = 0;  // summed over the sleeps: the connections in use while idle
    double waited = 0;     // seconds spent sleeping in poll()
    void showDisplay(const arv::CrawlDisplay&) override {}
    void appendRow(std::string_view, std::string_view) override { ++rows; }
    void setRow(int, std::string_view, std::string_view) override {}
    void removeLastRow() override { --rows; }
    void clearRows() override {}
    bool askYesNo(std::string_view, std::string_view) override { return false; }
    void showMessage(std::string_view, std::string_view, arv::MessageKind) override {}
    void showSummary(std::string_view, std::string_view) override {}
    int runWithProgress(const std::function<int(arv::ProcessingView&)>&) override { return 0; }
    void end() override {}
};

struct CrawlFigures {
    double wallSeconds = 0;
    int stored = 0;
    long pumps = 0;
    long waits = 0;
    long rows = 0;
    long rowsAtSleep = 0;  // summed over the sleeps: the connections in use while idle
    double waited = 0;
    double runSeconds = -1;  // time on a processor as the scheduler counts it
    double opened = -1;      // connections the crawl opened (-1: not counted)
    double archiveMB = 0;    // the web archive written (0: none)
};

// The crawler's HTTP version for the run under way, and whether it writes a web archive: set
// before the crawler is forked.
bool crawlHttp10 = false;
bool crawlWarc = false;

// This process's time on a processor as the scheduler counts it; -1 when unknown.
double scheduledSeconds() {
    double seconds = -1;
    if (std::FILE* stat = std::fopen("/proc/self/schedstat", "r")) {
        unsigned long long ns = 0;
        if (std::fscanf(stat, "%llu", &ns) == 1) seconds = static_cast<double>(ns) / 1e9;
        std::fclose(stat);
    }
    return seconds;
}

// In the crawler's own process.
[[noreturn]] void crawlChild(int port, int connections, int report) {
    pinTo(processorForRole(1));
    arv::testing::TempDir base;
    arv::Project project;
    project.BaseDirectory = base.path();
    project.Mode = arv::StorageMode::SiteDirectory;
    auto entry = arv::createEntry();
    entry->Url = "http://127.0.0.1:" + std::to_string(port) + "/p0.htm";
    entry->MaxLevel = 99;
    entry->IncludeImages = 1;
    project.Entries.append(std::move(entry));
    const std::string archive = base.file("bench.warc.gz");
    if (crawlWarc) {
        project.WebArchive = 1;
        project.WebArchiveFile = archive;
    }
    arv::Preferences preferences;
    arv::setDefaultPreferences(preferences);
    preferences.Connections = static_cast<std::int16_t>(connections);
    // One site: every connection may go to its one host, as the figures have always measured.
    preferences.Extra.PerHostConnections = connections;
    preferences.MinDiskSpaceMB = 0;
    preferences.Extra.Http10 = crawlHttp10 ? 1 : 0;
    QuietFrontEnd front;
    arv::CrawlResult result;
    auto start = Clock::now();
    arv::runCrawl(project, preferences, base.file("bench.krv"), arv::CrawlMode::Rebuild, front, &result);
    CrawlFigures figures;
    figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.runSeconds = scheduledSeconds();
    figures.stored = result.fetched;
    // In the HTTP/1.0 mode every file has its own connection.
    figures.opened = crawlHttp10 ? result.fetched : static_cast<double>(result.connectionsOpened);
    figures.pumps = front.pumps;
    figures.waits = front.waits;
    figures.waited = front.waited;
    figures.rowsAtSleep = front.waits > 0 ? static_cast<double>(front.rowsAtSleep) / front.waits : 0;
    if (crawlWarc) {
        figures.archiveMB = static_cast<double>(arv::fileSize(archive)) / 1e6;
        if (result.stop != arv::CrawlStop::None) figures.stored = 0;  // the archive failed: no figure
        unlink(archive.c_str());
        unlink(base.file("bench.cdxj").c_str());
    }
    [[maybe_unused]] ssize_t n = write(report, &figures, sizeof figures);
    _exit(0);
}

// What the same fetches cost without a crawl around them: every address of the site fetched with
// the system calls the crawler makes for it (the same socket options, a peek at the header, the
// body in 4096-byte receives, one new file written per body) and nothing else: no parsing beyond
// the Content-Length, no link table, no page pass. The floor the crawler's figures stand on.
[[noreturn]] void bareClientChild(int port, int connections, int report) {
    pinTo(processorForRole(1));
    arv::testing::TempDir base;
    std::vector<std::string> targets;
    for (int i = 0; i < SitePages; ++i) targets.push_back("/p" + std::to_string(i) + ".htm");
    for (int i = 0; i < SiteImages; ++i) targets.push_back("/img/i" + std::to_string(i) + ".gif");
    struct Fetch {
        int fd = -1;
        std::size_t target = 0;
        std::string body;
        long expected = -1;
        bool headerDone = false;
    };
    std::vector<Fetch> busy(static_cast<std::size_t>(connections));
    std::size_t next = 0;
    int stored = 0;
    long waits = 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    auto start = Clock::now();
    auto begin = [&](Fetch& f) {
        f = Fetch{};
        if (next >= targets.size()) return;
        f.target = next++;
        f.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int size = 8192;
        setsockopt(f.fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(f.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        linger off{1, 0};
        setsockopt(f.fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        connect(f.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd writable{f.fd, POLLOUT, 0};
        poll(&writable, 1, 0);
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(f.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        std::string request = "GET " + targets[f.target] +
                              " HTTP/1.0\r\nConnection: Keep-Alive\r\nUser-Agent: Mozilla/3.0b4Gold (WinNT; "
                              "I)\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\nAccept: */*\r\n\r\n";
        send(f.fd, request.data(), request.size(), MSG_NOSIGNAL);
    };
    auto finish = [&](Fetch& f) {
        close(f.fd);
        std::string path = base.file(std::to_string(f.target));
        int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out >= 0) {
            if (write(out, f.body.data(), f.body.size()) == static_cast<ssize_t>(f.body.size())) ++stored;
            close(out);
        }
        begin(f);
    };
    for (Fetch& f : busy) begin(f);
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        for (const Fetch& f : busy)
            if (f.fd >= 0) fds.push_back({f.fd, POLLIN, 0});
        if (fds.empty()) break;
        ++waits;
        poll(fds.data(), fds.size(), 5);
        std::size_t k = 0;
        for (Fetch& f : busy) {
            if (f.fd < 0) continue;
            const short ready = fds[k++].revents;
            if (!ready) continue;
            char block[4096];
            if (!f.headerDone) {
                ssize_t seen = recv(f.fd, block, 4095, MSG_PEEK);
                if (seen <= 0) continue;
                std::string_view head(block, static_cast<std::size_t>(seen));
                std::size_t end = head.find("\r\n\r\n");
                if (end == std::string_view::npos) continue;
                std::size_t length = head.find("Content-Length: ");
                f.expected = length < end ? std::atol(block + length + 16) : -1;
                if (recv(f.fd, block, end + 4, 0) <= 0) continue;
                f.headerDone = true;
            }
            for (;;) {
                ssize_t n = recv(f.fd, block, sizeof block, 0);
                if (n > 0) f.body.append(block, static_cast<std::size_t>(n));
                if (n <= 0 || (f.expected >= 0 && static_cast<long>(f.body.size()) >= f.expected)) {
                    if (n == 0 || (f.expected >= 0 && static_cast<long>(f.body.size()) >= f.expected))
                        finish(f);
                    break;
                }
                if (n < static_cast<ssize_t>(sizeof block)) break;
            }
        }
    }
    CrawlFigures figures;
    figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.stored = stored;
    figures.waits = waits;
    figures.runSeconds = scheduledSeconds();
    [[maybe_unused]] ssize_t w = write(report, &figures, sizeof figures);
    _exit(0);
}

using ChildFunction = void (*)(int port, int connections, int report);

void mirror(benchmark::State& state, ChildFunction childFunction, bool warc = false) {
    int connections = static_cast<int>(state.range(0));
    crawlHttp10 = state.range(1) != 0;
    crawlWarc = warc;
    for (auto _ : state) {
        Server server = startServer();
        int pipeFds[2];
        if (pipe(pipeFds) != 0) std::abort();
        pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            childFunction(server.port, connections, pipeFds[1]);
        }
        close(pipeFds[1]);
        CrawlFigures figures;
        [[maybe_unused]] ssize_t n = read(pipeFds[0], &figures, sizeof figures);
        close(pipeFds[0]);
        rusage usage{};
        int status = 0;
        wait4(child, &status, 0, &usage);
        ServerFigures served = stopServer(server);
        const double user = seconds(usage.ru_utime);
        const double system = seconds(usage.ru_stime);
        const double cpu = user + system;
        // Every answer's 20 ms, and one more for each connection at least.
        double limit = SiteResponses * (DelayMs / 1000.0) / connections + NewConnectionMs / 1000.0;
        state.SetIterationTime(figures.wallSeconds);
        state.counters["stored"] = figures.stored;
        state.counters["wall_s"] = figures.wallSeconds;
        state.counters["limit_s"] = limit;
        state.counters["wall_ratio"] = figures.wallSeconds / limit;
        state.counters["cpu_s"] = cpu;
        state.counters["scheduled_s"] = figures.runSeconds;
        state.counters["user_s"] = user;
        state.counters["system_s"] = system;
        state.counters["switches_voluntary"] = static_cast<double>(usage.ru_nvcsw);
        state.counters["switches_forced"] = static_cast<double>(usage.ru_nivcsw);
        state.counters["cpu_s_per_1000"] = figures.stored > 0 ? cpu * 1000 / figures.stored : 0;
        if (figures.opened >= 0 && figures.stored > 0)
            state.counters["connections_per_1000"] = figures.opened * 1000 / figures.stored;
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        if (warc) state.counters["archive_MB"] = figures.archiveMB;
        state.counters["crawler_passes"] = static_cast<double>(figures.pumps);
        state.counters["crawler_sleeps"] = static_cast<double>(figures.waits);
        state.counters["crawler_slept_s"] = figures.waited;
        state.counters["rows_while_asleep"] = figures.rowsAtSleep;
        state.counters["server_worst_late_ms"] = served.worstLateMs;
        state.counters["server_mean_late_ms"] = served.meanLateMs;
        state.counters["server_mean_request_ms"] = served.meanRequestMs;
        state.counters["server_mean_sending_ms"] = served.meanSendingMs;
    }
}

void BM_MirrorSite(benchmark::State& state) { mirror(state, crawlChild); }
void BM_MirrorSiteWarc(benchmark::State& state) { mirror(state, crawlChild, true); }
void BM_BareClient(benchmark::State& state) { mirror(state, bareClientChild); }

// Arguments: connections, and 1 for the HTTP/1.0 mode.
BENCHMARK(BM_MirrorSite)
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({64, 0})
    ->Args({16, 1})
    ->Args({64, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// The same crawls as BM_MirrorSite's HTTP/1.1 ones, each also writing a web archive.
BENCHMARK(BM_MirrorSiteWarc)
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({64, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_BareClient)
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({64, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The server alone, for other clients: its port on standard output, then it serves until
    // its standard input closes.
    if (argc > 1 && std::string_view(argv[1]) == "--serve") {
        Server server = startServer();
        std::printf("%d\n", server.port);
        std::fflush(stdout);
        char byte;
        while (read(0, &byte, 1) > 0) {
        }
        ServerFigures served = stopServer(server);
        std::fprintf(stderr, "server worst lateness %.1f ms\n", served.worstLateMs);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
