// KeyedList: elements kept in the order they were added, found by a text key through a hash
// index, with no fixed ceiling on their number. Adding and finding take constant time on average
// whatever the count; removing is a compaction of the whole list followed by a rebuild of the
// index, so a pass that drops many elements costs one sweep, not one per element. The key, its hash
// and its equality are the owner's functions, so one list can compare without letter case and
// another only partly so. The link table holds its records, its name registry and its aliases in
// these; it does its own saving (crawl/store/link_table.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace arv {

// Hashes and equalities of keys are plain functions: they run at every look-up.
using KeyHash = std::uint64_t (*)(std::string_view);
using KeyEqual = bool (*)(std::string_view, std::string_view);

// The elements of a keyed list: fixed chunks of about 16 KiB, so that growing never moves an
// element (pointers to them stay valid) and costs no allocation per element.
template <class T>
class ChunkedElements {
public:
    static constexpr std::size_t PerChunk = std::max<std::size_t>(16, 16384 / sizeof(T));

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i / PerChunk][i % PerChunk]; }
    const T& operator[](std::size_t i) const { return chunks_[i / PerChunk][i % PerChunk]; }

    void push_back(T&& element) {
        if (size_ == chunks_.size() * PerChunk) chunks_.push_back(std::make_unique<T[]>(PerChunk));
        (*this)[size_++] = std::move(element);
    }
    // Keeps the first n elements; the others are reset (their texts released) and whole chunks
    // beyond the new end freed.
    void truncate(std::size_t n) {
        for (std::size_t i = n; i < size_; ++i) (*this)[i] = T{};
        size_ = std::min(n, size_);
        chunks_.resize((size_ + PerChunk - 1) / PerChunk);
    }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }

    template <class Owner, class Element>
    class Iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = T;
        Iterator(Owner* owner, std::size_t i) : owner_(owner), i_(i) {}
        Element& operator*() const { return (*owner_)[i_]; }
        Element* operator->() const { return &(*owner_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return i_ == other.i_; }

    private:
        Owner* owner_;
        std::size_t i_;
    };
    auto begin() { return Iterator<ChunkedElements, T>(this, 0); }
    auto end() { return Iterator<ChunkedElements, T>(this, size_); }
    auto begin() const { return Iterator<const ChunkedElements, const T>(this, 0); }
    auto end() const { return Iterator<const ChunkedElements, const T>(this, size_); }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

template <class T>
class KeyedList {
public:
    using KeyOf = std::string_view (*)(const T&);

    KeyedList(KeyOf keyOf, KeyHash hash, KeyEqual equal) : keyOf_(keyOf), hash_(hash), equal_(equal) {}
    KeyedList(KeyedList&&) noexcept = default;
    KeyedList& operator=(KeyedList&&) noexcept = default;
    KeyedList(const KeyedList&) = delete;
    KeyedList& operator=(const KeyedList&) = delete;

    int count() const { return static_cast<int>(items_.size()); }

    // Null when the index is outside 0..count-1. An element stays where it is until a removal.
    T* at(int index) const {
        if (index < 0 || index >= count()) return nullptr;
        return const_cast<T*>(&items_[static_cast<std::size_t>(index)]);
    }

    // Index of the element whose key equals key, or -1.
    int find(std::string_view key) const {
        if (!wide_.empty()) return findIn(wide_, key);
        if (!narrow_.empty()) return findIn(narrow_, key);
        return -1;
    }

    // The new element's index, or -1 when its key is present already (the element is then left
    // with the caller) or the list holds as many elements as an index can name.
    int add(std::unique_ptr<T>& element) {
        if (!element || find(keyOf_(*element)) >= 0 || items_.size() >= MaxElements) return -1;
        items_.push_back(std::move(*element));
        element.reset();
        const std::size_t position = items_.size() - 1;
        // Kept at most three quarters full, so that a probe meets an empty slot soon.
        if ((items_.size() + 1) * 4 > slotCount() * 3)
            rebuildIndex(slotCount() == 0 ? 32 : slotCount() * 2);
        else if (wide_.empty() && position + 1 > NarrowPositions)
            rebuildIndex(slotCount());
        else
            insertSlot(hash_(keyOf_(items_[position])), position);
        return static_cast<int>(position);
    }

    // The removed element goes back to the caller; null when the index is outside the list. The
    // elements after it move up by one, so this is for a single removal; removeWhere for many.
    std::unique_ptr<T> removeAt(int index) {
        if (index < 0 || index >= count()) return nullptr;
        auto element = std::make_unique<T>(std::move(items_[static_cast<std::size_t>(index)]));
        for (std::size_t i = static_cast<std::size_t>(index); i + 1 < items_.size(); ++i)
            items_[i] = std::move(items_[i + 1]);
        items_.truncate(items_.size() - 1);
        rebuildIndex(slotCount());
        return element;
    }

    // Drops every element the predicate, called with the element and its index, holds for,
    // keeping the order of the others. The number dropped.
    template <class Predicate>
    int removeWhere(Predicate drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (drop(static_cast<const T&>(items_[i]), static_cast<int>(i))) continue;
            if (kept != i) items_[kept] = std::move(items_[i]);
            ++kept;
        }
        const int dropped = static_cast<int>(items_.size() - kept);
        if (dropped == 0) return 0;
        items_.truncate(kept);
        rebuildIndex(slotCount());
        return dropped;
    }

    void clear() {
        items_.clear();
        narrow_.clear();
        wide_.clear();
    }

    // Makes room in the index for n elements in all, so that adding them rebuilds nothing.
    void reserve(std::size_t n) {
        if ((n + 1) * 4 > slotCount() * 3) {
            std::size_t size = std::max<std::size_t>(slotCount(), 32);
            while ((n + 1) * 4 > size * 3) size *= 2;
            rebuildIndex(size);
        }
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }

private:
    static constexpr std::size_t MaxElements = 0xFFFFFFFEu;

    // A slot holds some bits of the key's hash, so most unequal keys are passed over without a
    // comparison, and the position plus one (0: an empty slot). While every position fits 24
    // bits a slot is four bytes (8 bits of hash); beyond, eight (32 bits of hash): the index is
    // most of what a large table costs beside its elements.
    static constexpr std::size_t NarrowPositions = (std::size_t{1} << 24) - 1;

    template <class Slot>
    static Slot slotOf(std::uint64_t h, std::size_t position) {
        if constexpr (sizeof(Slot) == 4)
            return static_cast<Slot>(((h >> 56) << 24) | (position + 1));
        else
            return (static_cast<std::uint64_t>(h >> 32) << 32) | static_cast<std::uint32_t>(position + 1);
    }
    template <class Slot>
    static Slot tagOf(std::uint64_t h) {
        return slotOf<Slot>(h, 0) & ~positionMask<Slot>();
    }
    template <class Slot>
    static constexpr Slot positionMask() {
        return sizeof(Slot) == 4 ? static_cast<Slot>(NarrowPositions) : static_cast<Slot>(0xFFFFFFFFu);
    }

    std::size_t slotCount() const { return wide_.empty() ? narrow_.size() : wide_.size(); }

    template <class Slot>
    int findIn(const std::vector<Slot>& table, std::string_view key) const {
        const std::uint64_t h = hash_(key);
        const Slot tag = tagOf<Slot>(h);
        const std::size_t mask = table.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            const Slot slot = table[i];
            if (slot == 0) return -1;
            if ((slot & ~positionMask<Slot>()) == tag) {
                const auto position = static_cast<std::size_t>(slot & positionMask<Slot>()) - 1;
                if (equal_(keyOf_(items_[position]), key)) return static_cast<int>(position);
            }
        }
    }

    template <class Slot>
    static void insertIn(std::vector<Slot>& table, std::uint64_t h, std::size_t position) {
        const std::size_t mask = table.size() - 1;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        while (table[i] != 0) i = (i + 1) & mask;
        table[i] = slotOf<Slot>(h, position);
    }

    void insertSlot(std::uint64_t h, std::size_t position) {
        if (!wide_.empty())
            insertIn(wide_, h, position);
        else
            insertIn(narrow_, h, position);
    }

    void rebuildIndex(std::size_t size) {
        size = std::max<std::size_t>(size, 32);
        while ((items_.size() + 1) * 4 > size * 3) size *= 2;
        // The old index goes before the new one is made, so that a rebuild never holds both.
        narrow_.clear();
        narrow_.shrink_to_fit();
        wide_.clear();
        wide_.shrink_to_fit();
        if (items_.size() > NarrowPositions)
            wide_.assign(size, 0);
        else
            narrow_.assign(size, 0);
        for (std::size_t position = 0; position < items_.size(); ++position)
            insertSlot(hash_(keyOf_(items_[position])), position);
    }

    ChunkedElements<T> items_;
    // The index: one of the two in use, a power of two in size; both empty before the first element.
    std::vector<std::uint32_t> narrow_;
    std::vector<std::uint64_t> wide_;
    KeyOf keyOf_;
    KeyHash hash_;
    KeyEqual equal_;
};

}  // namespace arv
