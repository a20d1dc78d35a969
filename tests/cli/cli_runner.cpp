#include "cli_runner.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace arv::testing {

CliResult runCli(const std::string& configDir, const std::vector<std::string>& args,
                 const std::string& input) {
    return runCliIn("", configDir, args, input);
}

namespace {
CliResult runChild(const std::string& workingDir, const std::string& configDir,
                   const std::vector<std::string>& args, const std::string& input,
                   const std::function<void(pid_t)>& started);
}

CliResult runCliIn(const std::string& workingDir, const std::string& configDir,
                   const std::vector<std::string>& args, const std::string& input) {
    return runChild(workingDir, configDir, args, input, nullptr);
}

CliResult runCliWatched(const std::string& workingDir, const std::string& configDir,
                        const std::vector<std::string>& args, const std::function<void(pid_t)>& started) {
    return runChild(workingDir, configDir, args, "", started);
}

namespace {
CliResult runChild(const std::string& workingDir, const std::string& configDir,
                   const std::vector<std::string>& args, const std::string& input,
                   const std::function<void(pid_t)>& started) {
    std::signal(SIGPIPE, SIG_IGN);  // a child that exits before reading its input must not end the test
    std::vector<std::string> words{ARV_CLI_PATH, "--config-dir", configDir};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    CliResult result;
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    if (started) started(pid);
    // Feed the input and drain both outputs together so that no pipe fills up and blocks the child.
    std::size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        int n = in[1] >= 0 ? 3 : 2;
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0 && errno != EINTR) break;
        char buffer[4096];
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) {
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                outOpen = false;
            else
                result.out.append(buffer, static_cast<std::size_t>(got));
        }
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t got = read(err[0], buffer, sizeof buffer);
            if (got <= 0)
                errOpen = false;
            else
                result.err.append(buffer, static_cast<std::size_t>(got));
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in[1], input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put <= 0 || written >= input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus)     ? WEXITSTATUS(wstatus)
                    : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus)
                                           : -1;
    return result;
}
}  // namespace

}  // namespace arv::testing
