#include "support/text_arena.h"

namespace arv {

TextRef TextArena::keep(std::string_view text) {
    if (text.empty()) return {};
    const auto size = static_cast<std::uint32_t>(text.size());
    const std::size_t need = sizeof size + text.size();
    if (need > left_) {
        // A text longer than a block gets a block of its own; the current block stays open for
        // the texts that follow, whose room would otherwise be lost.
        const std::size_t blockBytes = need > BlockSize / 4 ? need : BlockSize;
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockBytes));
        reserved_ += blockBytes;
        char* block = blocks_.back().get();
        if (blockBytes == BlockSize) {
            next_ = block;
            left_ = BlockSize;
        } else {
            std::memcpy(block, &size, sizeof size);
            std::memcpy(block + sizeof size, text.data(), text.size());
            used_ += need;
            return TextRef(block + sizeof size);
        }
    }
    // The bytes are copied before the text's own place is taken: text may lie in this arena.
    std::memcpy(next_, &size, sizeof size);
    std::memcpy(next_ + sizeof size, text.data(), text.size());
    const char* data = next_ + sizeof size;
    next_ += need;
    left_ -= need;
    used_ += need;
    return TextRef(data);
}

}  // namespace arv
