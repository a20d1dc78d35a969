// The program's three containers of owned elements: RecordList (ordered, growable array),
// SortedRecordList (kept in key order, searched by bisection) and RecordQueue (first in, first
// out, unbounded), plus SortedStringList. A list's capacity grows by a fixed step and never
// exceeds MaxListElements.
// Lists save themselves to a RecordFileStream as a 16-bit count and the elements, through the
// owner's write and read callbacks. Elements go in and come out as std::unique_ptr; a list
// releases the elements it still holds when it is destroyed or an element is replaced.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/record_file_stream.h"

namespace arv {

inline constexpr int MaxListElements = 16380;

template <class T>
class RecordList {
public:
    using WriteElement = std::function<void(RecordFileStream&, const T&)>;
    using ReadElement = std::function<std::unique_ptr<T>(RecordFileStream&)>;

    RecordList(int initialCapacity, int growBy, WriteElement write = {}, ReadElement read = {})
        : growBy_(growBy), write_(std::move(write)), read_(std::move(read)) {
        setCapacity(initialCapacity);
    }
    ~RecordList() { clear(); }
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;
    RecordList(RecordList&& other) noexcept
        : items_(std::move(other.items_)),
          capacity_(other.capacity_),
          growBy_(other.growBy_),
          write_(std::move(other.write_)),
          read_(std::move(other.read_)) {
        other.items_.clear();
    }
    RecordList& operator=(RecordList&& other) noexcept {
        if (this != &other) {
            clear();
            items_ = std::move(other.items_);
            other.items_.clear();
            capacity_ = other.capacity_;
            growBy_ = other.growBy_;
            write_ = std::move(other.write_);
            read_ = std::move(other.read_);
        }
        return *this;
    }

    int count() const { return static_cast<int>(items_.size()); }
    int capacity() const { return capacity_; }

    // Raised to count when smaller, lowered to MaxListElements when larger.
    void setCapacity(int n) {
        n = std::max(n, count());
        n = std::min(n, MaxListElements);
        capacity_ = n;
        items_.reserve(static_cast<std::size_t>(n));
    }

    // Null when the index is outside 0..count-1.
    T* at(int index) const {
        if (index < 0 || index >= count()) return nullptr;
        return items_[static_cast<std::size_t>(index)];
    }

    // index, or -1 when index < 0, index > count or the list is full. On -1 the element is
    // released.
    int insertAt(int index, std::unique_ptr<T> element) {
        if (index < 0 || index > count() || count() >= MaxListElements) return -1;
        if (count() + 1 >= capacity_) setCapacity(capacity_ + growBy_);
        items_.insert(items_.begin() + index, element.release());
        return index;
    }
    int append(std::unique_ptr<T> element) { return insertAt(count(), std::move(element)); }

    // The removed element goes back to the caller; null when the index is outside the list.
    std::unique_ptr<T> removeAt(int index) {
        if (index < 0 || index >= count()) return nullptr;
        std::unique_ptr<T> element(items_[static_cast<std::size_t>(index)]);
        items_.erase(items_.begin() + index);
        return element;
    }

    // 1, or 0 when index is outside the list. The old element is released.
    int replaceAt(int index, std::unique_ptr<T> element) {
        if (index < 0 || index >= count()) return 0;
        delete items_[static_cast<std::size_t>(index)];
        items_[static_cast<std::size_t>(index)] = element.release();
        return 1;
    }

    void clear() {
        for (T* element : items_) delete element;
        items_.clear();
    }

    // The number of elements written.
    int save(RecordFileStream& stream) const {
        // A list without a writer saves as empty, so that the count matches what follows it.
        if (!write_) {
            stream.writeInt16(0);
            return 0;
        }
        stream.writeInt16(static_cast<std::int16_t>(count()));
        for (const auto& element : items_) write_(stream, *element);
        return count();
    }

    // The count read. Elements beyond the capacity limit are read (so the stream stays in step)
    // and dropped. A reader answers null only when the stream has nothing more for it, which ends
    // the load: a damaged count cannot fill the list with empty elements.
    int load(RecordFileStream& stream) {
        std::int16_t n = 0;
        stream.readInt16(n);
        if (!read_) return n;
        for (int i = 0; i < n; ++i) {
            std::unique_ptr<T> element = read_(stream);
            if (!element) break;
            insertAt(std::min(i, count()), std::move(element));
        }
        return n;
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    // Owned elements. Plain pointers, so that an insertion in the middle of a long sorted list
    // shifts the array in one block move instead of moving smart pointers one by one.
    std::vector<T*> items_;
    int capacity_ = 0;
    int growBy_;
    WriteElement write_;
    ReadElement read_;
};

// Keys are texts; compareKeys answers negative, zero or positive.
using CompareKeys = int (*)(std::string_view, std::string_view);

template <class T>
class SortedRecordList {
public:
    // A plain function: the key is read at every step of every bisection.
    using KeyOf = std::string_view (*)(const T&);

    SortedRecordList(int initialCapacity, int growBy, bool allowDuplicates, CompareKeys compare, KeyOf keyOf,
                     typename RecordList<T>::WriteElement write = {},
                     typename RecordList<T>::ReadElement read = {})
        : list_(initialCapacity, growBy, std::move(write), std::move(read)),
          allowDuplicates_(allowDuplicates),
          compare_(compare),
          keyOf_(keyOf) {}

    int count() const { return list_.count(); }
    T* at(int index) const { return list_.at(index); }
    std::unique_ptr<T> removeAt(int index) { return list_.removeAt(index); }
    int replaceAt(int index, std::unique_ptr<T> element) {
        return list_.replaceAt(index, std::move(element));
    }
    void clear() { list_.clear(); }
    int save(RecordFileStream& stream) const { return list_.save(stream); }
    int load(RecordFileStream& stream) { return list_.load(stream); }
    RecordList<T>& list() { return list_; }
    const RecordList<T>& list() const { return list_; }

    // Index of the first element whose key equals key, or -1.
    int find(std::string_view key) const {
        bool found = false;
        int position = bisect(key, found);
        return found ? position : -1;
    }

    // Insertion index, or -1 when the key is present and duplicates are not allowed (or the list
    // is full); element is then left with the caller. A duplicate goes before the equal ones.
    int add(std::unique_ptr<T>& element) {
        bool found = false;
        int position = bisect(keyOf_(*element), found);
        if (found && !allowDuplicates_) return -1;
        if (count() >= MaxListElements) return -1;
        return list_.insertAt(position, std::move(element));
    }

private:
    // The position of the first element whose key is not less than key.
    int bisect(std::string_view key, bool& found) const {
        int lo = 0;
        int hi = count() - 1;
        found = false;
        while (hi >= lo) {
            int mid = (lo + hi) / 2;
            // mid lies within 0..count-1 here, so the element is read without the bounds check.
            const T& element = **(list_.begin() + mid);
            int c = compare_(keyOf_(element), key);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) found = true;
            }
        }
        return lo;
    }

    RecordList<T> list_;
    bool allowDuplicates_;
    CompareKeys compare_;
    KeyOf keyOf_;
};

// First in, first out, with no ceiling on the number waiting: a crawl of a large site may queue
// most of its addresses at once. Elements are held by value, one allocation fewer each.
template <class T>
class RecordQueue {
public:
    RecordQueue() = default;
    // The sizes are kept for callers written for the growable lists; the queue grows as needed.
    RecordQueue(int /*initialCapacity*/, int /*growBy*/) {}

    // 1, or 0 for a null element.
    int push(std::unique_ptr<T> element) {
        if (!element) return 0;
        items_.push_back(std::move(*element));
        ++totalPushed_;
        return 1;
    }
    // The oldest element, or null.
    std::unique_ptr<T> pop() {
        if (items_.empty()) return nullptr;
        auto element = std::make_unique<T>(std::move(items_.front()));
        items_.pop_front();
        return element;
    }
    int pending() const { return static_cast<int>(items_.size()); }
    int totalPushed() const { return totalPushed_; }

private:
    std::deque<T> items_;
    int totalPushed_ = 0;
};

// Case-sensitive text comparison as unsigned bytes.
int compareBytes(std::string_view a, std::string_view b);
// ASCII letters folded to upper case on both sides; the difference of the first differing bytes.
int compareNoCase(std::string_view a, std::string_view b);

// Texts kept sorted byte by byte, duplicates allowed (the e-mail list).
using SortedStringList = SortedRecordList<std::string>;
SortedStringList createStringList(int initialCapacity, int growBy);
// 1, or 0 when the file cannot be created. Each element followed by "\n".
int saveAsText(const SortedStringList& list, const std::string& path, LinkAtPath link = LinkAtPath::Follow);

}  // namespace arv
