// libFuzzer target: the command line's option reading. The input, split at NUL bytes, is read as
// the words after a command against each command's option tables, bound to fresh records, then
// each word is looked up with nearestName. Nothing is written or run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/crawl_commands.h"
#include "cli/mirror_command.h"
#include "cli/project_commands.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = std::freopen("/dev/null", "w", stderr) != nullptr;  // usage errors are expected
    (void)quiet;
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back().push_back(static_cast<char>(data[i]));
    }
    using namespace arv::cli;
    auto project = arv::createProject();
    EntryOptionState entry;
    CrawlCommandOptions run;
    std::optional<std::string> url;
    std::vector<std::pair<std::string, std::string>> settings;
    bool flag = false;
    const std::vector<std::vector<OptionGroup>> tables = {
        mirrorCommandOptions(entry, run), newCommandOptions(*project, flag),
        editCommandOptions(entry, url),   prefsCommandOptions(settings, flag),
        {pagesOptionGroup(flag)},         {runOptionGroup(run)},
    };
    for (const std::vector<OptionGroup>& groups : tables) {
        std::vector<const OptionGroup*> pointers;
        std::vector<std::string> names;
        for (const auto& group : groups) {
            pointers.push_back(&group);
            for (const auto& option : group.options) names.push_back(option.name);
        }
        ArgCursor args(words);
        std::size_t positionals = 0;
        int status =
            parseOptions(args, pointers, [&positionals](const std::string&) { return ++positionals <= 2; });
        require(status == ExitOk || status == ExitUsage);
        require(status != ExitOk || args.done());
        for (const std::string& word : words) {
            auto near = nearestName(word, names);
            if (!near) continue;
            bool known = false;
            for (const std::string& name : names) known = known || name == *near;
            require(known);
        }
    }
    return 0;
}
