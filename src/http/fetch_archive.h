// What a fetch keeps for a web archive when its request asks for it (FetchRequest::Archive):
// every answer taken with the request that drew it, as they went over the wire, and the accepted
// answer's payload (its body with the transfer framing off, before any content decoding) with its
// SHA-1 computed while the bytes stream. A fetch whose request has no Archive does none of this.
// The payload stays in memory up to MemoryLimit, then goes on in SpillFile; with no SpillFile a
// larger payload is given up (Payload::Complete stays false).
// Not here: writing the archive (archive/warc_writer.h), which the crawl does with this record.
// Filled by the fetch (http/fetch.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/warc_digest.h"
#include "http/body_sink.h"

namespace arv {

inline constexpr std::size_t ArchiveMemoryLimit = 1024 * 1024;

// One answer and its request.
struct ArchivedExchange {
    std::string Target;   // the address asked
    std::string Date;     // when the answer came, "YYYY-MM-DDThh:mm:ssZ"
    std::string Request;  // request line and header fields, as sent
    // Status line and header fields up to the blank line, as received; the framing fields are
    // rewritten where the payload recorded is not the body as framed (see fetch_archive.cpp).
    std::string ResponseHead;
    std::string PeerAddress;  // the connected server's numeric address; empty through a proxy
    std::string MediaType;    // the Content-Type without its parameters
    int Status = 0;
    bool HasPayload = false;  // the fetch took this answer's body (the accepted answer)
};

struct FetchArchive {
    // in
    std::string SpillFile;
    std::size_t MemoryLimit = ArchiveMemoryLimit;
    // out: the answers in the order they came; only the last can have a payload.
    std::vector<ArchivedExchange> Exchanges;
    struct Payload {
        bool Complete = false;  // the body ended where its framing said and all of it was kept
        bool InFile = false;    // the bytes are in SpillFile, not in Bytes
        std::string Bytes;
        std::uint64_t Length = 0;
        std::string Digest;       // "sha1:..." of the payload
        std::string BlockDigest;  // of the head and the payload, when the head was final at the start
    } Body;

    // Ready for the next fetch (keeps the buffers).
    void clear();
};

// The copy of the payload on its way: one more sink beside the stored body, fed before the
// content decoder. Its digests run as the bytes pass, so the archive never reads a body twice for
// them.
class ArchivePayload final : public BodySink {
public:
    ~ArchivePayload() override { drop(); }
    // The record it fills; headFinal: the head recorded is the one written, so the block digest
    // can run too.
    void target(FetchArchive& archive, bool headFinal) {
        archive_ = &archive;
        headFinal_ = headFinal;
    }

    [[nodiscard]] bool begin(std::int64_t length) override;
    [[nodiscard]] bool take(const char* bytes, std::size_t count) override;
    [[nodiscard]] bool end() override;
    void drop() override;

private:
    FetchArchive* archive_ = nullptr;
    bool headFinal_ = false;
    bool kept_ = false;  // every byte so far is kept
    int file_ = -1;
    // Made by begin: a fetch whose request keeps no archive never sets up a digest.
    std::optional<Sha1Digest> payload_;
    std::optional<Sha1Digest> block_;
};

// The head with its framing fields (Content-Length, Transfer-Encoding) replaced by a
// Content-Length of length.
std::string headWithLength(std::string_view head, std::uint64_t length);

}  // namespace arv
