// libFuzzer target: the record stream's readers (counted texts of every capacity, signatures,
// integers, blocks, date stamps and a string list) over arbitrary file contents.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/date_stamp.h"
#include "support/record_file_stream.h"
#include "support/record_list.h"

// Puts the input in an anonymous memory file and runs the readers over one stream in a fixed
// order. Their results are ignored, so only a crash, a sanitizer report or a hang counts as a
// failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = memfd_create("record-stream-fuzz", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    // Opening through /proc gives a new file offset at 0, although the write left fd's own offset
    // at the end.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto stream = arv::openStream(path, arv::StreamMode::Read)) {
        // The first byte also stays in the stream; as capacity, 0 gives 0, 15 gives 255 and 255
        // gives 4335.
        int capacity = size > 0 ? data[0] * 17 : 255;
        std::string text;
        (void)stream->matchSignature("\x1aQ");
        (void)stream->readCountedText(text, capacity);
        (void)stream->readCountedTextNew(capacity);
        arv::DateStamp stamp;
        arv::readDateStamp(*stream, stamp);
        std::int32_t i32 = 0;
        stream->readInt32(i32);
        arv::SortedStringList list = arv::createStringList(100, 50);
        (void)list.load(*stream);
        char block[300];
        while (stream->readBlock(block, sizeof block) > 0) {
        }
        arv::closeStream(std::move(stream));
    }
    close(fd);
    return 0;
}
