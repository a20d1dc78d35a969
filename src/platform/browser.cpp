/*
 * Finds the user's registered web browser and starts it, or another command, as a child process
 * without going through a shell. registeredBrowserCommand yields a template in which %1 marks the
 * argument, taken from $BROWSER or from the desktop entry that xdg-settings names. detectBrowser
 * cuts that down to the bare command, while openWithRegisteredBrowser splits it into words and
 * fills the argument in. Launches go through launchCommand, which does not wait; the process ids
 * it stores in a static list are reaped at later launches. captureOutput is the one that waits,
 * under a time limit.
 */
#include "platform/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/config_directory.h"
#include "support/strings.h"

extern char** environ;

namespace arv {

namespace {

constexpr std::size_t MaxCapturedOutput = 65536;

bool isBlankChar(char c) { return isBlank(static_cast<unsigned char>(c)); }

std::string trimTrailing(std::string text) {
    while (!text.empty() && isBlankChar(text.back())) text.pop_back();
    return text;
}

std::string trimBoth(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && isBlankChar(text[begin])) ++begin;
    return trimTrailing(std::string(text.substr(begin)));
}

// An unset variable and an empty one look the same to callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The argument's place: the first "%1" or "%h"; npos when there is none.
std::size_t findPercentPlaceholder(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && (text[i + 1] == '1' || text[i + 1] == 'h')) return i;
    }
    return std::string_view::npos;
}

// The first "-1" or "-h" that is a word of its own; npos when there is none.
std::size_t findDashPlaceholder(std::string_view text) {
    // "app -h" matches at 4; "app -html" and "my-host" do not match, as the dash pair there is
    // only part of a word.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '-' || (text[i + 1] != '1' && text[i + 1] != 'h')) continue;
        bool wordStart = i == 0 || isBlankChar(text[i - 1]);
        bool wordEnd = i + 2 == text.size() || isBlankChar(text[i + 2]);
        if (wordStart && wordEnd) return i;
    }
    return std::string_view::npos;
}

// The percent form wins wherever it stands: in "app -1 %1" the place found is that of "%1".
std::size_t findPlaceholder(std::string_view text) {
    std::size_t at = findPercentPlaceholder(text);
    return at != std::string_view::npos ? at : findDashPlaceholder(text);
}

// Reaps children that launchCommand started and that have ended since.
std::vector<pid_t>& launchedChildren() {
    static std::vector<pid_t> children;
    return children;
}

// WNOHANG keeps this from blocking on a browser that is still open. ECHILD means there is no such
// child left to wait for, so the entry goes too. The index moves on only when nothing was erased,
// because erasing shifts the next entry into its place.
void reapLaunched() {
    auto& children = launchedChildren();
    for (std::size_t i = 0; i < children.size();) {
        pid_t done = ::waitpid(children[i], nullptr, WNOHANG);
        if (done == children[i] || (done < 0 && errno == ECHILD)) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// The pointers borrow from argv's strings, so argv must stay alive and unchanged until the spawn
// call returns. The closing null marks the end of the array.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The child gets default signal handling, an empty signal mask and its own process group, so
// that an interrupt meant for this program does not reach the browser.
struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    explicit SpawnAttributes(bool ownGroup) {
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        // Ignored signals and the blocked mask would otherwise be inherited through the exec.
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        // An attribute set on the object acts only when its flag is given as well.
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (ownGroup) {
            // Group 0 asks for a new group numbered after the child itself.
            posix_spawnattr_setpgroup(&attributes, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attributes, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// The monotonic clock keeps a deadline steady when the system's date is changed.
long long nowMs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The key-file escapes of a desktop entry's value.
std::string unescapeDesktopValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            // An unknown escape keeps its backslash, so quoting such as \" reaches
            // splitCommandLine intact.
            default:
                out += '\\';
                out += next;
                break;
        }
    }
    return out;
}

// Field codes of an Exec line: the file and address codes become "%1", "%%" a percent sign, the
// others go. Without any argument code the argument is added at the end.
std::string convertFieldCodes(std::string_view exec) {
    // "app --new %U --icon %i" becomes "app --new %1 --icon": %i is dropped and the blank it
    // leaves at the end is trimmed.
    std::string out;
    bool argumentPlaced = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            out += exec[i];
            continue;
        }
        char code = exec[++i];
        if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
            // Only the first argument code is placed: "app %u %F" gives "app %1".
            if (!argumentPlaced) out += "%1";
            argumentPlaced = true;
        } else if (code == '%') {
            out += '%';
        }
    }
    out = trimBoth(out);
    // An empty command stays empty, so callers can still tell that there is nothing to run.
    if (!argumentPlaced && !out.empty()) out += " %1";
    return out;
}

// The id becomes part of a path, so a slash is refused. The size test asks for a name before the
// suffix: ".desktop" alone fails.
bool validDesktopId(std::string_view id) {
    constexpr std::string_view suffix = ".desktop";
    return id.size() > suffix.size() && id.substr(id.size() - suffix.size()) == suffix &&
           id.find('/') == std::string_view::npos && id.front() != '.';
}

// The order is the search order: the user's own directory comes first, so an entry there hides a
// system-wide one of the same id. Relative paths are skipped.
std::vector<std::string> dataDirectories() {
    std::vector<std::string> directories;
    std::string home = environment("XDG_DATA_HOME");
    if (home.empty() || home.front() != '/') {
        std::string user = homeDirectory();
        if (!user.empty()) home = user + "/.local/share";
    }
    if (!home.empty()) directories.push_back(home);
    std::string list = environment("XDG_DATA_DIRS");
    if (list.empty()) list = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The <= lets the piece after the last colon be seen; after it start is one past the size and
    // the loop ends. "/a::/b" gives "/a" and "/b", the empty piece being skipped.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string directory = list.substr(start, end - start);
        if (!directory.empty() && directory.front() == '/') directories.push_back(directory);
        start = end + 1;
    }
    return directories;
}

// Null means the file cannot be opened; an empty string means it opened but its main group has no
// Exec value. desktopEntryCommand searches on only after null.
std::optional<std::string> readExecLine(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Other groups can have Exec lines of their own, which must not be taken for the main
            // command.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        if (trimBoth(std::string_view(line).substr(0, equals)) != "Exec") continue;
        return trimBoth(std::string_view(line).substr(equals + 1));
    }
    return std::string();
}

}  // namespace

// Cuts at the first percent sign or option outside quotes: "my-browser --new %1" gives
// "my-browser", since a dash inside a word does not count. Quotes stay in the result, so that
// runBrowser can still split a path with blanks correctly.
std::string cutBrowserCommand(std::string_view command) {
    std::size_t cut = command.size();
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '%' || (c == '-' && i > 0 && isBlankChar(command[i - 1]))) {
            cut = i;
            break;
        }
    }
    return trimTrailing(std::string(command.substr(0, cut)));
}

std::string fillCommandTemplate(std::string_view commandTemplate, std::string_view argument) {
    std::size_t at = findPlaceholder(commandTemplate);
    if (at == std::string_view::npos) return std::string(commandTemplate);
    std::string line(commandTemplate.substr(0, at));
    line += argument;
    // Both placeholder forms are two characters long, hence the 2.
    line += commandTemplate.substr(at + 2);
    return line;
}

// inWord tells an empty quoted word from no word at all: a 'b c' "" gives three words, the last
// one empty. A quote left open runs to the end of the line.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Tested before the backslash, which is an ordinary character inside single quotes.
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (isBlankChar(c)) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// True means only that the child was started; how it ends is not reported.
bool launchCommand(const std::vector<std::string>& argv) {
    reapLaunched();
    if (argv.empty() || argv.front().empty()) return false;
    FileActions files;
    // With empty input the child cannot take keystrokes from this program's terminal.
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    SpawnAttributes attributes(true);
    std::vector<char*> pointers = argvPointers(argv);
    pid_t child = 0;
    if (::posix_spawnp(&child, pointers[0], &files.actions, &attributes.attributes, pointers.data(),
                       environ) != 0) {
        return false;
    }
    launchedChildren().push_back(child);
    return true;
}

std::optional<std::string> captureOutput(const std::vector<std::string>& argv, int timeoutMs) {
    if (argv.empty() || argv.front().empty()) return std::nullopt;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made on descriptor 1 does not inherit close-on-exec, so it survives the exec while
    // the original pipe ends close in the child.
    posix_spawn_file_actions_adddup2(&files.actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&files.actions, 2, "/dev/null", O_WRONLY, 0);
    // The child stays in this program's process group, so an interrupt from the terminal reaches
    // it too.
    SpawnAttributes attributes(false);
    std::vector<char*> pointers = argvPointers(argv);
    pid_t child = 0;
    int spawned =
        ::posix_spawnp(&child, pointers[0], &files.actions, &attributes.attributes, pointers.data(), environ);
    ::close(pipeEnds[1]);
    // The parent's write end is closed by now; held open, it would keep the read below from ever
    // seeing the end of the output.
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }

    std::string output;
    bool complete = false;
    // The deadline is fixed once, so a child that trickles output cannot stretch the wait.
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        long long left = deadline - nowMs();
        if (left <= 0) break;
        struct pollfd ready {
            pipeEnds[0], POLLIN, 0
        };
        int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buffer[4096];
        ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Zero bytes means the write side is closed and the output is whole; a read error
            // leaves complete false.
            complete = got == 0;
            break;
        }
        // Past the limit the output is still read but dropped, so the child does not stall on a
        // full pipe. The size is tested before adding, so the result may exceed the limit by less
        // than one buffer.
        if (output.size() < MaxCapturedOutput) output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    // Must come before waitpid, which would otherwise wait for a child that has overrun its time.
    if (!complete) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete) return std::nullopt;
    // The exit status is not looked at: a command that fails without printing gives an empty
    // string, not null.
    return output;
}

std::optional<std::string> desktopEntryCommand(std::string_view desktopId) {
    if (!validDesktopId(desktopId)) return std::nullopt;
    for (const std::string& directory : dataDirectories()) {
        std::string path = directory + "/applications/" + std::string(desktopId);
        std::optional<std::string> exec = readExecLine(path);
        if (!exec) continue;
        return convertFieldCodes(unescapeDesktopValue(*exec));
    }
    return std::nullopt;
}

std::string registeredBrowserCommand() {
    std::string browser = environment("BROWSER");
    if (!browser.empty()) {
        // $BROWSER may list several commands; the first one is taken, its "%s" is the argument.
        std::string first = trimBoth(browser.substr(0, browser.find(':')));
        if (!first.empty()) {
            // "app --url=%s:other" is cut at the colon and becomes "app --url=%1".
            std::size_t at = first.find("%s");
            if (at != std::string::npos) return first.replace(at, 2, "%1");
            return first + " %1";
        }
    }
    std::optional<std::string> answer = captureOutput({"xdg-settings", "get", "default-web-browser"}, 3000);
    if (!answer) return {};
    // The line end after the id must go, or validDesktopId would not find the suffix at the end.
    std::string id = trimBoth(*answer);
    std::optional<std::string> command = desktopEntryCommand(id);
    return command ? *command : std::string();
}

std::string detectBrowser() {
    std::string command = cutBrowserCommand(registeredBrowserCommand());
    if (static_cast<int>(command.size()) > BrowserPathMax) command.resize(BrowserPathMax);
    return command;
}

bool runBrowser(std::string_view program, std::string_view argument) {
    std::vector<std::string> argv = splitCommandLine(program);
    if (argv.empty()) return false;
    // Added after the split, so blanks or quotes in the argument are not interpreted.
    argv.emplace_back(argument);
    return launchCommand(argv);
}

bool openWithRegisteredBrowser(std::string_view argument) {
    std::string commandTemplate = registeredBrowserCommand();
    if (commandTemplate.empty()) return false;
    // Split first, so that the argument stays one argument whatever characters it holds.
    std::vector<std::string> argv = splitCommandLine(commandTemplate);
    auto fillFirst = [&](std::size_t (*find)(std::string_view)) {
        for (std::string& word : argv) {
            std::size_t at = find(word);
            if (at == std::string_view::npos) continue;
            // Replaces just the placeholder within its word: "--url=%1" keeps its "--url=".
            word.replace(at, 2, argument);
            return true;
        }
        return false;
    };
    // The percent form is tried on all words before the dash form, so a "-h" option early in the
    // command does not take the place of a later "%1".
    if (!fillFirst(findPercentPlaceholder)) fillFirst(findDashPlaceholder);
    return launchCommand(argv);
}

bool openWithDefaultHandler(std::string_view pathOrAddress) {
    return launchCommand({"xdg-open", std::string(pathOrAddress)});
}

}  // namespace arv
