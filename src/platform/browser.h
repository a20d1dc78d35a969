// Finding and starting the user's web browser and the desktop's default handler.
// The registered browser command is $BROWSER (its first ":"-separated command) or the Exec line
// of the default browser's desktop entry (named by `xdg-settings get default-web-browser`, found
// in the XDG data directories), with the argument's field codes written as "%1".
// Command lines are split into arguments here and started with posix_spawn: no text ever goes
// through a shell. Called by the preferences (detection), the main window and the quick view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr int BrowserPathMax = 253;

// The registered browser command as a template holding "%1" where the argument goes; empty when
// there is none.
std::string registeredBrowserCommand();

// The browser command without its arguments, cut to BrowserPathMax; empty when none is found.
std::string detectBrowser();

// The command part of a registered command: cut at the first "%", or at a "-" that begins a word
// (after a blank), outside quotes; trailing blanks removed.
std::string cutBrowserCommand(std::string_view command);

// The template with the argument at its placeholder: the first "%1" or "%h", else the first "-1"
// or "-h" standing as a word of its own. Every other character is copied unchanged; without a
// placeholder the argument is not added.
std::string fillCommandTemplate(std::string_view commandTemplate, std::string_view argument);

// Arguments of a command line: split at blanks, double or single quotes group (and are removed),
// a backslash inside double quotes or outside quotes takes the next character literally.
std::vector<std::string> splitCommandLine(std::string_view line);

// Starts argv[0] (searched in PATH when it has no "/") with the other arguments; true when the
// program was started. Finished children are reaped by later calls.
bool launchCommand(const std::vector<std::string>& argv);

// The browser command line (program and its own arguments) with argument as one more argument.
bool runBrowser(std::string_view program, std::string_view argument);

// The registered browser started for argument, which stays a single argument wherever the
// template puts it.
bool openWithRegisteredBrowser(std::string_view argument);

// xdg-open started for a path or address.
bool openWithDefaultHandler(std::string_view pathOrAddress);

// The Exec line of a desktop entry's [Desktop Entry] group, field codes converted as above;
// nullopt when the entry is not found in the XDG data directories.
std::optional<std::string> desktopEntryCommand(std::string_view desktopId);

// What a program writes to standard output, started without a shell; nullopt when it could not be
// started or did not finish within timeoutMs (it is then killed).
std::optional<std::string> captureOutput(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace arv
