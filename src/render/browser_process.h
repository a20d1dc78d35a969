// One headless Chromium, started for a crawl and spoken to over its DevTools pipe: the browser
// reads messages from its descriptor 3 and writes to its descriptor 4. Both of our ends are
// non-blocking and go into the crawl's wait set; writes queue here and leave as the pipe takes
// them. Each start gets a profile folder of its own, removed when the browser ends. The browser
// is told to reach the network only through a proxy that refuses, so every request it makes must
// be answered by the crawl over the pipe. Not here: what the messages say (browser_session.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "net/wait_set.h"
#include "render/message_frames.h"

namespace arv {

inline constexpr const char* DefaultBrowserProgram = "/usr/bin/chromium";

class BrowserProcess {
public:
    BrowserProcess() = default;
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;
    ~BrowserProcess() { stop(); }

    // Starts program with a new profile folder below tempRoot. An empty answer: started; else
    // the reason in words (no such program, the spawn failed).
    std::string start(const std::string& program, const std::string& tempRoot);
    bool running() const { return pid_ > 0 && !ended_; }
    // Queues one message; it goes out on the next pump().
    void send(std::string_view message);
    // Writes what the pipe takes and reads what it holds. False once the browser is gone (its
    // end of the pipe closed, or the stream broke).
    bool pump();
    // The next complete message read, if any.
    std::optional<std::string> nextMessage() { return frames_.next(); }
    // Our two descriptors, with what each waits for.
    void addWaits(WaitSet& waits) const;
    // Ends the browser (a kill when it does not go at once), reaps it and removes its profile.
    void stop();

private:
    pid_t pid_ = -1;
    int toBrowser_ = -1;    // our end of its descriptor 3
    int fromBrowser_ = -1;  // our end of its descriptor 4
    bool ended_ = false;
    std::string outgoing_;
    std::size_t sent_ = 0;
    MessageFrames frames_;
    std::string profile_;
};

// Whether the browser program is there to be started.
bool browserAvailable(const std::string& program);

}  // namespace arv
