// arvenstow-sample-server: a small static HTTP/1.0 server for the demo and for trying the crawler on
// one's own files. It serves one directory on 127.0.0.1 only, answers redirects listed in a file
// ("FROM TO" per line), 404 for everything else, and can delay every answer. Single-threaded over
// poll(); it never follows a path out of its directory.
//
//   arvenstow-sample-server --root DIR [--port N] [--port-file FILE] [--redirects FILE]
//                           [--delay-ms N] [--lifetime-seconds N]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string root;
    // 0 lets the system choose a free port, which main then reads back from the socket.
    int port = 0;
    std::string portFile;
    std::string redirectsFile;
    int delayMs = 0;
    int lifetimeSeconds = 600;
};

// One connection goes through three stages: collecting request until answered is set, waiting
// until readyAtMs, then sending response from the offset sent. An fd of -1 marks a closed client
// that the main loop removes at the end of its pass.
struct Client {
    int fd = -1;
    std::string request;
    std::string response;
    std::size_t sent = 0;
    long long readyAtMs = 0;  // when the delayed answer may start
    bool answered = false;
};

volatile sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    // For an empty file this insertion sets the fail bit of out, but out.str() is then simply
    // empty, and the function still answers true.
    out << in.rdbuf();
    bytes = out.str();
    return true;
}

std::string contentTypeFor(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"}, {".htm", "text/html"},  {".gif", "image/gif"},
        {".png", "image/png"},  {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".css", "text/css"},   {".txt", "text/plain"}, {".js", "application/javascript"}};
    // The last dot of the whole path counts. With "/a.b/file" the lookup is for ".b/file", which
    // is not in the table, so the default type is used; the match is case-sensitive.
    auto dot = path.rfind('.');
    if (dot != std::string::npos) {
        auto found = types.find(path.substr(dot));
        if (found != types.end()) return found->second;
    }
    return "application/octet-stream";
}

std::string statusResponse(int code, const std::string& reason, const std::string& extraHeaders) {
    // The body is built first because the header needs its size: 404 with "Not Found" gives 49
    // bytes, line feed included. extraHeaders must end each of its lines with CR LF.
    std::string body = "<html><body><h1>" + std::to_string(code) + " " + reason + "</h1></body></html>\n";
    return "HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\nContent-Type: text/html\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A request path maps into the root only when no segment is "." or ".." and it holds no NUL or
// backslash; the query is ignored.
bool safeRelativePath(std::string path, std::string& relative) {
    auto query = path.find_first_of("?#");
    if (query != std::string::npos) path.resize(query);
    if (path.empty() || path[0] != '/') return false;
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
    // Whole segments are compared, so "/a/../b" is refused while "/a..b" passes. Empty segments,
    // as in "//a", are accepted.
    std::stringstream segments(path.substr(1));
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        if (segment == "." || segment == "..") return false;
    }
    relative = path.substr(1);
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    return true;
}

std::string answer(const Options& options, const std::map<std::string, std::string>& redirects,
                   const std::string& request) {
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, target, version;
    line >> method >> target >> version;
    if (method != "GET" && method != "HEAD") return statusResponse(501, "Not Implemented", "");
    // A proxy-style absolute target names this server too.
    if (target.rfind("http://", 0) == 0) {
        auto slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    // Redirects are looked up before the query is cut off and before the file system is asked, so
    // FROM must match the target including its query and wins over a file of the same name.
    auto redirect = redirects.find(target);
    if (redirect != redirects.end()) {
        return statusResponse(301, "Moved Permanently", "Location: " + redirect->second + "\r\n");
    }
    std::string relative;
    if (!safeRelativePath(target, relative)) return statusResponse(404, "Not Found", "");
    std::string path = options.root + "/" + relative;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return statusResponse(404, "Not Found", "");
    std::string body;
    if (!readFile(path, body)) return statusResponse(404, "Not Found", "");
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: " + contentTypeFor(path) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return method == "HEAD" ? head : head + body;
}

std::map<std::string, std::string> loadRedirects(const std::string& file) {
    std::map<std::string, std::string> redirects;
    if (file.empty()) return redirects;
    // Words are read in pairs, so line ends do not matter, a lone last word is dropped, and a FROM
    // given twice keeps its last TO.
    std::ifstream in(file);
    std::string from, to;
    while (in >> from >> to) redirects[from] = to;
    return redirects;
}

int usage() {
    std::fprintf(stderr,
                 "usage: arvenstow-sample-server --root DIR [--port N] [--port-file FILE] "
                 "[--redirects FILE] [--delay-ms N] [--lifetime-seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--root") options.root = value;
        else if (arg == "--port") options.port = std::atoi(value.c_str());
        else if (arg == "--port-file") options.portFile = value;
        else if (arg == "--redirects") options.redirectsFile = value;
        else if (arg == "--delay-ms") options.delayMs = std::atoi(value.c_str());
        else if (arg == "--lifetime-seconds") options.lifetimeSeconds = std::atoi(value.c_str());
        else return usage();
    }
    if (options.root.empty()) return usage();
    auto redirects = loadRedirects(options.redirectsFile);

    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 128) != 0) {
        std::fprintf(stderr, "arvenstow-sample-server: cannot listen on 127.0.0.1:%d: %s\n", options.port,
                     std::strerror(errno));
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    if (!options.portFile.empty()) {
        // The number is written under another name and then renamed, so that a process waiting for
        // the port file does not see it empty or half written. The temporary stream closes at the
        // end of its statement, before the rename.
        std::string temp = options.portFile + ".part";
        std::ofstream(temp) << port << "\n";
        std::rename(temp.c_str(), options.portFile.c_str());
    }
    std::printf("serving %s on http://127.0.0.1:%d/\n", options.root.c_str(), port);
    std::fflush(stdout);

    std::vector<Client> clients;
    long long deadline = nowMs() + static_cast<long long>(options.lifetimeSeconds) * 1000;
    while (!stopRequested && nowMs() < deadline) {
        std::vector<pollfd> fds;
        fds.push_back({listener, POLLIN, 0});
        long long now = nowMs();
        // An upper limit of 200 ms lets the loop notice a stop request or the deadline even when
        // no socket is active. A client due in 50 ms lowers the wait to 50.
        int waitMs = 200;
        for (auto& client : clients) {
            // A client waiting for its delay asks for no events; asking for POLLOUT would wake
            // poll at once and keep the loop spinning.
            short events = 0;
            if (!client.answered) events = POLLIN;
            else if (now >= client.readyAtMs) events = POLLOUT;
            else waitMs = std::min<int>(waitMs, static_cast<int>(client.readyAtMs - now));
            fds.push_back({client.fd, events, 0});
        }
        // After a signal poll fails with EINTR and the revents keep their initial 0, so the pass
        // does nothing and the loop condition is tested again.
        if (poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            for (;;) {
                int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                clients.push_back({fd, {}, {}, 0, 0, false});
            }
        }
        now = nowMs();
        // fds[0] is the listener, so clients[i] belongs to fds[i + 1]. Clients accepted in this
        // pass have no entry yet and are left out by the first bound.
        for (std::size_t i = 0; i + 1 < fds.size() && i < clients.size(); ++i) {
            Client& client = clients[i];
            short revents = fds[i + 1].revents;
            if (!client.answered && (revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[4096];
                ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    close(client.fd);
                    client.fd = -1;
                    continue;
                }
                client.request.append(buffer, static_cast<std::size_t>(got));
                // A blank line ends the headers; past 65536 bytes the request is answered as it
                // stands, so that it cannot grow without limit.
                if (client.request.find("\r\n\r\n") != std::string::npos || client.request.size() > 65536) {
                    client.response = answer(options, redirects, client.request);
                    client.answered = true;
                    client.readyAtMs = now + options.delayMs;
                }
            } else if (client.answered && (revents & POLLOUT)) {
                // send may take only part of the response, so sent remembers how far it got and
                // the next POLLOUT goes on from there.
                ssize_t put = send(client.fd, client.response.data() + client.sent,
                                   client.response.size() - client.sent, MSG_NOSIGNAL);
                if (put > 0) client.sent += static_cast<std::size_t>(put);
                if (put < 0 || client.sent >= client.response.size()) {
                    close(client.fd);
                    client.fd = -1;
                }
            } else if (revents & (POLLHUP | POLLERR)) {
                // poll reports a hang-up or error even when no events were asked for, so a client
                // that leaves during its delay is closed here.
                close(client.fd);
                client.fd = -1;
            }
        }
        // Removal waits until the loop is over, since erasing earlier would shift clients against
        // fds.
        std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
    }
    for (auto& client : clients) close(client.fd);
    close(listener);
    return 0;
}
