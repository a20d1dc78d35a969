// The crawl over HTTPS beside plain HTTP and beside wget2, with kept connections: the same
// generated site (2,000 pages with 25 links and 4 images each, 200 images) served on 127.0.0.1 by
// a child process, over TLS (a certificate from a throwaway authority made here) or in the clear.
// It plays a network of 20 ms round trips: every answer goes out 20 ms after its request arrived,
// and the first answer on a new connection 20 ms later still for TCP's handshake, 40 ms over TLS
// (TCP's and TLS 1.3's). An HTTP/1.1 request without "Connection: close" keeps its connection open
// for the next. Mirrored with 16 and 64 connections (wget2: threads). Each client runs in a child
// process of its own, so its CPU time (user + system) is its alone. Counters: wall time, CPU
// seconds per 1,000 stored files, connections the server accepted (and per 1,000 files), full and
// resumed handshakes as the server saw them (and as the crawler counted them), the client's
// turnaround on kept connections, the share of a core the crawl takes (crawl_core_share) and, in
// the idle case, the share that waiting alone takes (waiting_core_share). Medians of interleaved
// repetitions (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true) are steadier
// than one run on a busy machine; ARV_BENCH_NO_PINNING=1 leaves server and client unpinned.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "crawl/reports/crawl_front_end.h"
#include "generated_site.h"
#include "net/tls_context.h"
#include "project/preferences.h"
#include "project/project.h"
#include "testing/temp_dir.h"
#include "testing/test_certificates.h"

extern char** environ;

namespace {

using arv::bench::pinTo;
using arv::bench::processorForRole;
using arv::bench::QuietFrontEnd;
using arv::bench::seconds;

constexpr int DelayMs = 20;
// One round trip of the network the server plays: a new connection pays one for TCP's handshake,
// and one more for TLS's, before its first answer.
constexpr int RoundTripMs = 20;
// The idle case: every answer 1 s late, so the crawler spends nearly all its time waiting.
constexpr int IdleDelayMs = 1000;
int answerDelayMs = DelayMs;

using Clock = std::chrono::steady_clock;

// Whether the request (its head, up to the empty line) lets the connection stay open afterwards:
// an HTTP/1.1 request without "Connection: close" (the field's name and value in any case).
bool keepsConnection(std::string_view head) {
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos || lineEnd < 8 || head.substr(lineEnd - 8, 8) != "HTTP/1.1")
        return false;
    std::string lower(head);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("\r\nconnection: close") == std::string::npos;
}

SSL_CTX* serverContext(const arv::testing::TestCertificate& certificate) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certificateBio = BIO_new_mem_buf(certificate.CertificatePem.data(), -1);
    BIO* keyBio = BIO_new_mem_buf(certificate.KeyPem.data(), -1);
    X509* x509 = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(context, x509);
    SSL_CTX_use_PrivateKey(context, key);
    X509_free(x509);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    static const unsigned char id[] = "bench";
    SSL_CTX_set_session_id_context(context, id, sizeof id - 1);
    return context;
}

// Counts the server reports when it stops: connections, handshakes, resumed ones, answers, worst
// lateness beyond an answer's due time.
struct ServerReport {
    long connections = 0;
    long handshakes = 0;
    long resumed = 0;
    long answered = 0;
    double worstLateMs = 0;
    // On a kept connection, from an answer's last byte sent to the next request complete: the
    // client's turnaround, summed, and the longest.
    double turnaroundMs = 0;
    long turnarounds = 0;
    double worstTurnaroundMs = 0;
};

// One poll() loop over every connection: the handshake (TLS only), a request, its answer due
// answerDelayMs after the request arrived (plus the new connection's round trips on its first
// request), then the next request on the same connection when the request was HTTP/1.1 without
// "Connection: close", or a close.
[[noreturn]] void serve(int listener, SSL_CTX* context, int report) {
    enum class Step { Handshake, Request, Waiting, Answer };
    struct Client {
        int fd = -1;
        SSL* ssl = nullptr;
        Step step = Step::Handshake;
        short want = POLLIN;  // what the transport waits on in the Handshake, Request and Answer steps
        std::string in;
        const std::string* out = nullptr;
        std::size_t sent = 0;
        Clock::time_point due{};
        Clock::time_point answeredAt{};  // when the last answer's last byte went out
        bool keep = false;
        int requests = 0;
        bool done = false;
    };
    arv::bench::buildSiteAnswers();
    // Before its first answer a new connection has paid for TCP's handshake, and over TLS for
    // TLS 1.3's one round trip as well (resumed or not: without early data a resumption saves
    // computation, not the round trip).
    const int newConnectionMs = RoundTripMs * (context != nullptr ? 2 : 1);
    std::vector<Client> clients;
    ServerReport figures;
    static volatile sig_atomic_t stop = 0;
    signal(SIGTERM, [](int) { stop = 1; });
    // Notes what a TLS call that did not complete waits on; false when it failed.
    auto wants = [](Client& c, int result) {
        const int error = SSL_get_error(c.ssl, result);
        ERR_clear_error();
        if (error == SSL_ERROR_WANT_READ)
            c.want = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            c.want = POLLOUT;
        else
            return false;
        return true;
    };
    // Takes a complete request off c.in: its answer is due after the delay.
    auto takeRequest = [&](Client& c, Clock::time_point now) {
        const std::size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const std::string_view head(c.in.data(), end + 2);
        const std::size_t space = head.find(' ');
        const std::size_t targetEnd = head.find(' ', space + 1);
        const std::string target(head.substr(space + 1, targetEnd - space - 1));
        if (c.requests > 0) {
            const double turnaround = std::chrono::duration<double, std::milli>(now - c.answeredAt).count();
            figures.turnaroundMs += turnaround;
            ++figures.turnarounds;
            figures.worstTurnaroundMs = std::max(figures.worstTurnaroundMs, turnaround);
        }
        c.keep = keepsConnection(head);
        c.out = &arv::bench::siteAnswerFor(target, c.keep);
        c.in.erase(0, end + 4);
        c.sent = 0;
        c.due = now + std::chrono::milliseconds(answerDelayMs + (c.requests++ == 0 ? newConnectionMs : 0));
        c.step = Step::Waiting;
        return true;
    };
    std::vector<pollfd> fds;
    while (!stop) {
        fds.assign(1, pollfd{listener, POLLIN, 0});
        auto now = Clock::now();
        int timeout = 50;
        for (Client& c : clients) {
            short events = c.want;
            if (c.step == Step::Waiting) {
                events = 0;
                timeout = std::min<int>(
                    timeout,
                    now >= c.due
                        ? 0
                        : static_cast<int>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(c.due - now).count()) +
                              1);
            }
            fds.push_back({c.fd, events, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) continue;
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                if (fd < 0) break;
                ++figures.connections;
                // As servers do on kept connections: without it the last TLS record of an answer
                // waits for the acknowledgement of the one before, which the client delays 40 ms.
                const int noDelay = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
                Client c;
                c.fd = fd;
                if (context != nullptr) {
                    c.ssl = SSL_new(context);
                    SSL_set_fd(c.ssl, fd);
                    SSL_set_accept_state(c.ssl);
                } else {
                    c.step = Step::Request;
                }
                clients.push_back(c);
            }
        }
        now = Clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            const short revents = i + 1 < fds.size() ? fds[i + 1].revents : 0;
            if (c.step == Step::Waiting) {
                if (now < c.due) continue;
                figures.worstLateMs = std::max(
                    figures.worstLateMs, std::chrono::duration<double, std::milli>(now - c.due).count());
                ++figures.answered;
                c.step = Step::Answer;
                c.want = POLLOUT;
            } else if (revents == 0) {
                continue;
            }
            if (c.step == Step::Handshake) {
                const int result = SSL_accept(c.ssl);
                if (result == 1) {
                    c.step = Step::Request;
                    c.want = POLLIN;
                    ++figures.handshakes;
                    if (SSL_session_reused(c.ssl)) ++figures.resumed;
                } else if (!wants(c, result)) {
                    c.done = true;
                }
                if (c.step == Step::Handshake || c.done) continue;
            }
            if (c.step == Step::Request) {
                char buffer[16384];
                for (;;) {
                    const long n = c.ssl != nullptr ? SSL_read(c.ssl, buffer, sizeof buffer)
                                                    : static_cast<long>(read(c.fd, buffer, sizeof buffer));
                    if (n > 0) {
                        c.in.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    // A close (or a failure) ends the connection; with a request still to
                    // answer it is answered first.
                    if (c.ssl != nullptr ? !wants(c, static_cast<int>(n)) : (n == 0 || errno != EAGAIN))
                        c.done = true;
                    break;
                }
                if (takeRequest(c, now)) c.done = false;
                continue;
            }
            if (c.step != Step::Answer) continue;
            while (c.sent < c.out->size()) {
                const long n =
                    c.ssl != nullptr
                        ? SSL_write(c.ssl, c.out->data() + c.sent, static_cast<int>(c.out->size() - c.sent))
                        : static_cast<long>(
                              send(c.fd, c.out->data() + c.sent, c.out->size() - c.sent, MSG_NOSIGNAL));
                if (n > 0) {
                    c.sent += static_cast<std::size_t>(n);
                    continue;
                }
                if (c.ssl != nullptr ? !wants(c, static_cast<int>(n)) : errno != EAGAIN) c.done = true;
                break;
            }
            if (c.sent < c.out->size()) continue;
            c.answeredAt = Clock::now();
            if (!c.keep) {
                if (c.ssl != nullptr) SSL_shutdown(c.ssl);
                c.done = true;
                continue;
            }
            c.out = nullptr;
            c.step = Step::Request;
            c.want = POLLIN;
            // A request sent before its predecessor's answer ended is already here.
            takeRequest(c, now);
        }
        for (std::size_t i = 0; i < clients.size();) {
            if (clients[i].done) {
                if (clients[i].ssl != nullptr) SSL_free(clients[i].ssl);
                close(clients[i].fd);
                clients[i] = clients.back();
                clients.pop_back();
            } else {
                ++i;
            }
        }
    }
    [[maybe_unused]] ssize_t w = write(report, &figures, sizeof figures);
    _exit(0);
}

struct Server {
    pid_t pid = -1;
    int port = 0;
    int report = -1;
};

Server startServer(SSL_CTX* context) {
    Server server;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 512);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    server.port = ntohs(address.sin_port);
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    server.pid = fork();
    if (server.pid == 0) {
        close(ends[0]);
        pinTo(processorForRole(0));
        serve(listener, context, ends[1]);
    }
    close(ends[1]);
    close(listener);
    server.report = ends[0];
    return server;
}

ServerReport stopServer(Server& server) {
    kill(server.pid, SIGTERM);
    ServerReport figures;
    [[maybe_unused]] ssize_t n = read(server.report, &figures, sizeof figures);
    waitpid(server.pid, nullptr, 0);
    close(server.report);
    return figures;
}

struct ClientFigures {
    double wallSeconds = 0;
    int stored = 0;
    double crawlCpuSeconds = -1;  // the crawl call alone, without the process around it
    long fullHandshakes = -1;
    long resumedHandshakes = -1;
};

struct Run {
    int port = 0;
    int connections = 0;
    bool secure = false;
    std::string caFile;
    int maxLevel = 99;
    bool resume = false;  // wget2: --tls-resume
    bool http10 = false;  // the crawler's HTTP/1.0 mode: one connection per file
};

ClientFigures crawlIn(const Run& run, arv::testing::TempDir& base) {
    arv::Project project;
    project.BaseDirectory = base.path();
    project.Mode = arv::StorageMode::SiteDirectory;
    auto entry = arv::createEntry();
    entry->Url =
        std::string(run.secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(run.port) + "/p0.htm";
    entry->MaxLevel = run.maxLevel;
    entry->IncludeImages = 1;
    project.Entries.append(std::move(entry));
    arv::Preferences preferences;
    arv::setDefaultPreferences(preferences);
    preferences.Connections = static_cast<std::int16_t>(run.connections);
    // One site: every connection may go to its one host, as the figures have always measured.
    preferences.Extra.PerHostConnections = run.connections;
    preferences.MinDiskSpaceMB = 0;
    preferences.Extra.CaCertificateFile = run.caFile;
    preferences.Extra.Http10 = run.http10 ? 1 : 0;
    QuietFrontEnd front;
    arv::CrawlResult result;
    arv::resetTlsHandshakeCounts();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    arv::runCrawl(project, preferences, base.file("bench.krv"), arv::CrawlMode::Rebuild, front, &result);
    ClientFigures figures;
    figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.stored = result.fetched;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    figures.crawlCpuSeconds = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                              seconds(before.ru_stime);
    figures.fullHandshakes = arv::tlsHandshakeCounts().Full;
    figures.resumedHandshakes = arv::tlsHandshakeCounts().Resumed;
    return figures;
}

// The copy's folder is removed before the child ends (_exit runs no destructors).
[[noreturn]] void crawlChild(const Run& run, int report) {
    pinTo(processorForRole(1));
    ClientFigures figures;
    {
        arv::testing::TempDir base;
        figures = crawlIn(run, base);
    }
    [[maybe_unused]] ssize_t n = write(report, &figures, sizeof figures);
    _exit(0);
}

// wget2 mirroring the same site with as many threads as the crawler has connections.
ClientFigures wget2In(const Run& run, arv::testing::TempDir& base) {
    const std::string url =
        std::string(run.secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(run.port) + "/p0.htm";
    // Nothing of the user's (configuration, home-folder caches) is read or written.
    std::vector<std::string> words = {"wget2",
                                      "--quiet",
                                      "--recursive",
                                      "--level=inf",
                                      "--no-robots",
                                      "--no-config",
                                      "--no-hsts",
                                      "--no-hpkp",
                                      "--no-ocsp",
                                      "--no-netrc",
                                      "--no-tcp-fastopen",
                                      "--no-http2",
                                      "--no-host-directories",
                                      "--max-threads=" + std::to_string(run.connections),
                                      "--directory-prefix=" + base.path() + "/copy"};
    if (run.resume) {
        words.push_back("--tls-resume");
        words.push_back("--tls-session-file=" + base.file("sessions"));
    }
    if (run.secure) words.push_back("--ca-certificate=" + run.caFile);
    words.push_back(url);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = -1;
    int status = -1;
    if (posix_spawnp(&child, "wget2", nullptr, nullptr, argv.data(), environ) == 0)
        waitpid(child, &status, 0);
    ClientFigures figures;
    figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    int stored = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(base.path() + "/copy", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) ++stored;
    figures.stored = stored;
    return figures;
}

[[noreturn]] void wget2Child(const Run& run, int report) {
    pinTo(processorForRole(1));
    ClientFigures figures;
    {
        arv::testing::TempDir base;
        figures = wget2In(run, base);
    }
    [[maybe_unused]] ssize_t n = write(report, &figures, sizeof figures);
    _exit(0);
}

struct Keys {
    arv::testing::TestAuthority authority{"Bench Authority"};
    arv::testing::TempDir dir;
    std::string caFile = dir.file("ca.pem");
    SSL_CTX* context = nullptr;
    Keys() {
        authority.writeCertificate(caFile);
        context = serverContext(authority.issue());
    }
};

Keys& keys() {
    static Keys made;
    return made;
}

// One mirror of the site by the client childFunction runs, its figures in the state's counters.
void measure(benchmark::State& state, Run run, void (*childFunction)(const Run&, int)) {
    {
        Server server = startServer(run.secure ? keys().context : nullptr);
        run.port = server.port;
        int ends[2];
        if (pipe(ends) != 0) std::abort();
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            childFunction(run, ends[1]);
        }
        close(ends[1]);
        ClientFigures figures;
        [[maybe_unused]] ssize_t n = read(ends[0], &figures, sizeof figures);
        close(ends[0]);
        rusage usage{};
        int status = 0;
        wait4(child, &status, 0, &usage);
        const ServerReport served = stopServer(server);
        const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        state.SetIterationTime(figures.wallSeconds);
        state.counters["stored"] = figures.stored;
        state.counters["wall_s"] = figures.wallSeconds;
        state.counters["cpu_s"] = cpu;
        state.counters["cpu_s_per_1000"] = figures.stored > 0 ? cpu * 1000 / figures.stored : 0;
        state.counters["core_share"] = figures.wallSeconds > 0 ? cpu / figures.wallSeconds : 0;
        state.counters["server_full_handshakes"] = static_cast<double>(served.handshakes - served.resumed);
        state.counters["server_resumed_handshakes"] = static_cast<double>(served.resumed);
        state.counters["server_answers"] = static_cast<double>(served.answered);
        state.counters["connections"] = static_cast<double>(served.connections);
        state.counters["connections_per_1000"] =
            figures.stored > 0 ? static_cast<double>(served.connections) * 1000 / figures.stored : 0;
        state.counters["server_worst_late_ms"] = served.worstLateMs;
        state.counters["server_mean_turnaround_ms"] =
            served.turnarounds > 0 ? served.turnaroundMs / static_cast<double>(served.turnarounds) : 0;
        state.counters["server_worst_turnaround_ms"] = served.worstTurnaroundMs;
        if (figures.fullHandshakes >= 0) {
            state.counters["crawler_full_handshakes"] = static_cast<double>(figures.fullHandshakes);
            state.counters["crawler_resumed_handshakes"] = static_cast<double>(figures.resumedHandshakes);
            state.counters["crawl_cpu_s"] = figures.crawlCpuSeconds;
            state.counters["crawl_core_share"] =
                figures.wallSeconds > 0 ? figures.crawlCpuSeconds / figures.wallSeconds : 0;
        }
    }
}

void mirror(benchmark::State& state, bool secure, void (*childFunction)(const Run&, int), int maxLevel = 99,
            bool resume = false) {
    Run run;
    run.maxLevel = maxLevel;
    run.resume = resume;
    run.connections = static_cast<int>(state.range(0));
    run.http10 = state.range(1) != 0;
    run.secure = secure;
    run.caFile = keys().caFile;
    for (auto _ : state) measure(state, run, childFunction);
}

void BM_CrawlHttp(benchmark::State& state) { mirror(state, false, crawlChild); }
void BM_CrawlHttps(benchmark::State& state) { mirror(state, true, crawlChild); }
void BM_Wget2Http(benchmark::State& state) { mirror(state, false, wget2Child); }
void BM_Wget2Https(benchmark::State& state) { mirror(state, true, wget2Child); }
void BM_Wget2HttpsResumed(benchmark::State& state) { mirror(state, true, wget2Child, 99, true); }
// The start page and what it links to (30 files), every answer a second late, then the same with
// every answer two seconds late, over TLS: the crawl's CPU time grows only by what its waiting
// costs, so the difference over the difference in wall time is the share of a core the crawler
// takes while it only waits (waiting_core_share), apart from the work of the crawl itself.
void BM_IdleHttps(benchmark::State& state) {
    Run run;
    run.maxLevel = 2;
    run.connections = static_cast<int>(state.range(0));
    run.secure = true;
    run.caFile = keys().caFile;
    for (auto _ : state) {
        answerDelayMs = IdleDelayMs;
        measure(state, run, crawlChild);
        const double shortWall = state.counters["wall_s"];
        const double shortCpu = state.counters["crawl_cpu_s"];
        answerDelayMs = 2 * IdleDelayMs;
        measure(state, run, crawlChild);
        answerDelayMs = DelayMs;
        const double moreWall = state.counters["wall_s"] - shortWall;
        state.counters["waiting_core_share"] =
            moreWall > 0 ? (state.counters["crawl_cpu_s"] - shortCpu) / moreWall : 0;
    }
}

// Arguments: connections (wget2: threads), and 1 for the crawler's HTTP/1.0 mode (one connection
// and one handshake per file: what a crawl cost before connections were kept).
BENCHMARK(BM_CrawlHttp)
    ->Args({16, 0})
    ->Args({64, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_CrawlHttps)
    ->Args({16, 0})
    ->Args({64, 0})
    ->Args({16, 1})
    ->Args({64, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Wget2Http)
    ->Args({16, 0})
    ->Args({64, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Wget2Https)
    ->Args({16, 0})
    ->Args({64, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Wget2HttpsResumed)
    ->Args({16, 0})
    ->Args({64, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleHttps)->Args({16, 0})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
