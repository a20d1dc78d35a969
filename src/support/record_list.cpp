#include "support/record_list.h"

#include "support/strings.h"

namespace arv {

namespace {

// Longest e-mail list element read back, its terminator included.
constexpr int StringElementCapacity = 4096;

// Bytes beyond the end of a text compare as 0, the terminator they stand for.
int compareWith(std::string_view a, std::string_view b, char (*fold)(char)) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int x = i < a.size() ? static_cast<unsigned char>(fold(a[i])) : 0;
        int y = i < b.size() ? static_cast<unsigned char>(fold(b[i])) : 0;
        if (x != y) return x - y;
    }
    return 0;
}

char identity(char c) { return c; }

}  // namespace

int compareBytes(std::string_view a, std::string_view b) { return compareWith(a, b, identity); }

int compareNoCase(std::string_view a, std::string_view b) { return compareWith(a, b, foldUpper); }

SortedStringList createStringList(int initialCapacity, int growBy) {
    return SortedStringList(
        initialCapacity, growBy, true, compareBytes, [](const std::string& s) { return std::string_view(s); },
        [](RecordFileStream& stream, const std::string& s) { stream.writeCountedText(s); },
        [](RecordFileStream& stream) -> std::unique_ptr<std::string> {
            // A count larger than the file holds ends at the file's end, not in empty strings.
            if (stream.exhausted()) return nullptr;
            return std::make_unique<std::string>(stream.readCountedTextNew(StringElementCapacity));
        });
}

int saveAsText(const SortedStringList& list, const std::string& path, LinkAtPath link) {
    // Through the record stream, so that a failed write leaves the previous list in place.
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Write, link);
    if (!stream) return 0;
    for (int i = 0; i < list.count(); ++i) {
        const std::string& line = *list.at(i);
        std::size_t done = 0;
        while (done < line.size()) {
            int accepted = stream->writeBlock(line.data() + done, static_cast<int>(std::min<std::size_t>(
                                                                      line.size() - done, StreamBufferSize)));
            if (accepted <= 0) break;
            done += static_cast<std::size_t>(accepted);
        }
        stream->writeBlock("\n", 1);
    }
    return closeStream(std::move(stream)) ? 1 : 0;
}

}  // namespace arv
