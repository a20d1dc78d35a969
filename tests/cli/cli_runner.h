// Runs the built arvenstow-cli as a child process with the given arguments and standard input, and
// collects its exit status, standard output and standard error. The configuration directory is
// passed with --config-dir so that no test touches the user's own files.
#pragma once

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

}  // namespace arv::testing
