#include "render/browser_process.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace arv {

namespace {

// Above the descriptors the child's 3 and 4 become, so that placing them never meets one of ours
// (a dup2 onto itself would leave close-on-exec set).
int movedHigh(int fd) {
    if (fd < 0) return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

void setNonBlocking(int fd) { (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    (void)::remove(path);
    return 0;
}

void removeTree(const std::string& path) {
    if (!path.empty()) (void)::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

bool browserAvailable(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

std::string BrowserProcess::start(const std::string& program, const std::string& tempRoot) {
    stop();
    if (!browserAvailable(program)) return "no browser at " + program;
    std::string pattern = (tempRoot.empty() ? std::string("/tmp") : tempRoot) + "/browser-profile-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::string("no profile folder: ") + std::strerror(errno);
    profile_ = pattern;

    int toPipe[2] = {-1, -1};
    int fromPipe[2] = {-1, -1};
    // Towards the browser a socket pair in place of a pipe: a write after the browser died fails
    // with EPIPE (MSG_NOSIGNAL) instead of raising a signal that would end the crawl.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toPipe) != 0 ||
        ::pipe2(fromPipe, O_CLOEXEC) != 0) {
        const std::string reason = std::strerror(errno);
        for (int fd : {toPipe[0], toPipe[1], fromPipe[0], fromPipe[1]})
            if (fd >= 0) ::close(fd);
        removeTree(profile_);
        profile_.clear();
        return "no pipe: " + reason;
    }
    for (int* fd : {&toPipe[0], &toPipe[1], &fromPipe[0], &fromPipe[1]}) *fd = movedHigh(*fd);

    std::vector<std::string> args = {
        program, "--headless=new", "--remote-debugging-pipe", "--user-data-dir=" + profile_, "--no-first-run",
        "--no-default-browser-check", "--disable-gpu", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-extensions", "--disable-dev-shm-usage",
        "--mute-audio",
        // Every request is answered over the pipe; should one slip
        // past, it meets a proxy that refuses, loopback included.
        "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>"};
    // The sandbox needs an unprivileged user; as root Chromium refuses to start without this.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("about:blank");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, toPipe[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromPipe[1], 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: the browser's helpers end with it, and a terminal's signals stay ours.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(toPipe[0]);
    ::close(fromPipe[1]);
    if (error != 0) {
        ::close(toPipe[1]);
        ::close(fromPipe[0]);
        removeTree(profile_);
        profile_.clear();
        return std::string("cannot start ") + program + ": " + std::strerror(error);
    }
    pid_ = pid;
    ended_ = false;
    toBrowser_ = toPipe[1];
    fromBrowser_ = fromPipe[0];
    setNonBlocking(toBrowser_);
    setNonBlocking(fromBrowser_);
    outgoing_.clear();
    sent_ = 0;
    frames_ = MessageFrames();
    return {};
}

void BrowserProcess::send(std::string_view message) { appendFrame(outgoing_, message); }

bool BrowserProcess::pump() {
    if (!running()) return false;
    while (sent_ < outgoing_.size()) {
        const ssize_t n =
            ::send(toBrowser_, outgoing_.data() + sent_, outgoing_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended_ = true;  // EPIPE: the browser closed its end
        return false;
    }
    if (sent_ == outgoing_.size()) {
        outgoing_.clear();
        sent_ = 0;
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fromBrowser_, buffer, sizeof buffer);
        if (n > 0) {
            frames_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended_ = true;  // end of file: the browser is gone
        return false;
    }
    if (frames_.overflowed()) ended_ = true;
    return !ended_;
}

void BrowserProcess::addWaits(WaitSet& waits) const {
    if (!running()) return;
    waits.add(fromBrowser_, POLLIN);
    if (sent_ < outgoing_.size()) waits.add(toBrowser_, POLLOUT);
}

void BrowserProcess::stop() {
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
    toBrowser_ = fromBrowser_ = -1;
    if (pid_ > 0) {
        // Nothing of a crawl's browser is worth waiting for: the profile goes with it. The group
        // takes its helper processes too; the wait after a kill returns at once.
        (void)::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    ended_ = true;
    removeTree(profile_);
    profile_.clear();
}

}  // namespace arv
