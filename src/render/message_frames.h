// The browser's DevTools messages as they come off the pipe: JSON texts, each ended by one NUL
// byte, in whatever pieces the reads deliver. Only the framing lives here; the texts are parsed by
// the browser session (browser_session.h), which feeds this reader whatever each read gave.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

// A message longer than this is not waited for: the browser sends nothing near it (a rendered
// page of some megabytes is the largest), and an endless one must not grow without bound.
inline constexpr std::size_t MaxDevToolsMessage = 256u * 1024 * 1024;

class MessageFrames {
public:
    // Takes the bytes of one read.
    void feed(std::string_view bytes);
    // The next complete message without its NUL, or nothing until one is complete.
    std::optional<std::string> next();
    // A message grew past MaxDevToolsMessage without its end: the stream cannot be trusted.
    bool overflowed() const { return overflowed_; }
    // Bytes of an unfinished message kept.
    std::size_t pending() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;  // where the first message not yet taken begins
    std::size_t scan_ = 0;   // bytes before this hold no NUL after start_
    bool overflowed_ = false;
};

// Appends a message and its NUL to out, as the browser reads them.
void appendFrame(std::string& out, std::string_view message);

}  // namespace arv
