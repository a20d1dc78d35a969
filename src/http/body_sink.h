// Where the bytes of an accepted body go once their framing and coding are off. A BodySink is
// told the body's length as its framing declares it (never a display record's), takes the bytes
// block by block and is ended once; another destination (a copy into an archive, say) is one more
// BodySink that the fetch hands the same calls to.
// StoredBody is the fetch's own: the request's memory while the body fits MemoryBodyLimit, else
// the request's local file, written in pieces of BodyWritePiece and cut to the bytes written when
// it is closed (so it ends exactly as if it had been opened with O_TRUNC), or, continuing a
// partial file, appended after its first bytes. The request's FileBytes says what the file holds
// once the body stopped.
// Not here: framing (http/body_reader.h), decoding (http/content_decoder.h). Used by the fetch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/fetch_request.h"

namespace arv {

// Body blocks are gathered and written in pieces of this size: a page of a few blocks takes one
// write.
inline constexpr std::size_t BodyWritePiece = 32 * 1024;

class BodySink {
public:
    virtual ~BodySink() = default;
    BodySink() = default;
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;

    // A body begins; length is what its framing declares, -1 when it declares none. False when it
    // cannot be stored.
    [[nodiscard]] virtual bool begin(std::int64_t length) = 0;
    // The next bytes of the body. False when they cannot be stored.
    [[nodiscard]] virtual bool take(const char* bytes, std::size_t count) = 0;
    // The body ended, whole or broken off: what was taken is made to last. False when that failed.
    [[nodiscard]] virtual bool end() = 0;
    // The fetch stops without ending the body (cancelled, or released): nothing more is written.
    virtual void drop() = 0;
};

class StoredBody final : public BodySink {
public:
    StoredBody() = default;
    ~StoredBody() override { drop(); }

    // The request whose MemoryBody, MemoryBodyLimit, LocalFile and WriteError the body uses.
    void target(FetchRequest& request) { request_ = &request; }
    // The next body continues the local file after its first offset bytes (0: it starts the file).
    void continueAt(std::int64_t offset) { continueAt_ = offset; }

    [[nodiscard]] bool begin(std::int64_t length) override;
    [[nodiscard]] bool take(const char* bytes, std::size_t count) override;
    [[nodiscard]] bool end() override;
    void drop() override;

    // The body so far is in the request's MemoryBody, and no file was made.
    [[nodiscard]] bool inMemory() const { return inMemory_; }
    // The local file is open (between a body that went to it and the body's end).
    [[nodiscard]] bool fileOpen() const { return file_ >= 0; }

private:
    bool createFile();
    bool writeHeld();
    bool closeFile();
    void noteError(int error);

    FetchRequest* request_ = nullptr;
    bool inMemory_ = false;
    int file_ = -1;             // the open local file
    std::int64_t oldSize_ = 0;  // its size when opened (-1 unknown)
    std::int64_t written_ = 0;  // the file's bytes up to the last written
    std::int64_t continueAt_ = 0;
    std::string held_;  // body bytes taken and not yet written
};

}  // namespace arv
