// Runs the built arvenstow-cli as a child process with the given arguments and standard input, and
// collects its exit status, standard output and standard error. The configuration directory is
// passed with --config-dir so that no test touches the user's own files.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace arv::testing {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

CliResult runCli(const std::string& configDir, const std::vector<std::string>& args,
                 const std::string& input = "");
// The same, started in the working directory workingDir.
CliResult runCliIn(const std::string& workingDir, const std::string& configDir,
                   const std::vector<std::string>& args, const std::string& input = "");
// The same, handing the child's process id to started right after it was started (to signal it
// from another thread, say). status is 128 + the signal's number when a signal ended the child.
CliResult runCliWatched(const std::string& workingDir, const std::string& configDir,
                        const std::vector<std::string>& args, const std::function<void(pid_t)>& started);

}  // namespace arv::testing
