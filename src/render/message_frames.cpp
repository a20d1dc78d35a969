/*
 * Cuts a byte stream into messages at their NUL bytes, and writes the same framing. The bytes fed
 * in gather in one buffer, from which next copies out one message a call, so a caller repeats it
 * until it gives nothing. Both work from two offsets, the start of the untaken message and the
 * point searched so far.
 */
#include "render/message_frames.h"

#include <cstring>

namespace arv {

void MessageFrames::feed(std::string_view bytes) {
    if (overflowed_) return;
    // What was taken is dropped before the buffer grows, so it stays the size of one message.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        scan_ = start_ = 0;
    } else if (start_ > 64 * 1024 && start_ > buffer_.size() / 2) {
        // Waiting until the taken part is the larger one means fewer bytes are moved than dropped.
        buffer_.erase(0, start_);
        scan_ -= start_;
        start_ = 0;
    }
    buffer_.append(bytes);
    if (buffer_.size() - start_ > MaxDevToolsMessage &&
        std::memchr(buffer_.data() + scan_, '\0', buffer_.size() - scan_) == nullptr)
        overflowed_ = true;
}

std::optional<std::string> MessageFrames::next() {
    if (overflowed_ || scan_ >= buffer_.size()) return std::nullopt;
    const void* end = std::memchr(buffer_.data() + scan_, '\0', buffer_.size() - scan_);
    if (end == nullptr) {
        // With "ab", NUL, "c" buffered, the second call leaves start_ at 3 and moves scan_ to 4,
        // so the next search covers new bytes only.
        scan_ = buffer_.size();
        return std::nullopt;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(end) - buffer_.data());
    std::string message = buffer_.substr(start_, at - start_);
    start_ = scan_ = at + 1;
    return message;
}

void appendFrame(std::string& out, std::string_view message) {
    out.append(message);
    out.push_back('\0');
}

}  // namespace arv
