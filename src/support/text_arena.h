// TextArena: texts kept one after another in large blocks that never move, each reached by a
// TextRef of one pointer. The link table keeps the texts of its records and local names here, so
// that a record of a million-address crawl carries five pointers instead of five strings, and a
// text costs its bytes and a four-byte length, not an allocation. Texts are never changed or freed
// one by one: a new value is a new text and the old one stays unreachable until the arena goes.
// Moving an arena keeps its blocks, so TextRefs stay valid with the arena's new owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace arv {

// A text in a TextArena: null for the empty text, else the first byte, with the length in the
// four bytes before it. Copies share the text; it lives as long as its arena.
class TextRef {
public:
    TextRef() = default;

    [[nodiscard]] std::string_view view() const {
        if (!data_) return {};
        std::uint32_t size;
        std::memcpy(&size, data_ - sizeof size, sizeof size);
        return {data_, size};
    }
    [[nodiscard]] bool empty() const { return data_ == nullptr; }

private:
    friend class TextArena;
    explicit TextRef(const char* data) : data_(data) {}
    const char* data_ = nullptr;
};

class TextArena {
public:
    static constexpr std::size_t BlockSize = 64 * 1024;

    TextArena() = default;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A copy of the text in the arena; the text may be one of the arena's own.
    TextRef keep(std::string_view text);
    // keep, unless current already holds the text (then current itself, and nothing is added).
    TextRef replace(TextRef current, std::string_view text) {
        return current.view() == text ? current : keep(text);
    }

    // Bytes taken by the texts kept, their lengths included, and bytes reserved in blocks.
    [[nodiscard]] std::size_t usedBytes() const { return used_; }
    [[nodiscard]] std::size_t reservedBytes() const { return reserved_; }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t used_ = 0;
    std::size_t reserved_ = 0;
};

}  // namespace arv
