// A web archive written beside the copy: WARC/1.1 records, one gzip member each, in files of at
// most a given size (a new file starts with its own warcinfo record), and beside each file its
// CDXJ index, sorted by SURT key, as replay tools read it.
// Records: warcinfo first; per exchange a response (or a revisit when the same payload is already
// in this set of files: identical-payload-digest) and its request, joined by WARC-Concurrent-To;
// a revisit (server-not-modified) for a 304. Target URIs are written bare, profile URIs are
// WARC 1.1's. Digests are SHA-1 in base32; a payload digest computed while the body streamed is
// taken as given, so a large body is not read twice for it.
// Never throws; a write that fails stops the archive (error() says why) and every later call
// answers false at once. Not here: what is fetched and when (the crawl), the bytes on the wire.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace arv {

inline constexpr std::uint64_t WarcDefaultMaxSize = 1'000'000'000;
inline constexpr std::string_view WarcProfileIdenticalPayload =
    "http://netpreserve.org/warc/1.1/revisit/identical-payload-digest";
inline constexpr std::string_view WarcProfileNotModified =
    "http://netpreserve.org/warc/1.1/revisit/server-not-modified";

// The time now as WARC-Date writes it: "YYYY-MM-DDThh:mm:ssZ".
std::string warcDateNow();

// What the warcinfo record of each file says: the software and the fields that shape the crawl
// (options, start addresses), in order.
struct WarcInfo {
    std::string software;
    std::vector<std::pair<std::string, std::string>> fields;
};

// One request and its answer, as they went over the wire. The answer's payload (its body after
// the transfer framing, before any content coding) is in memory or in a file.
struct WarcExchange {
    std::string targetUri;
    std::string ipAddress;     // empty: not known
    std::string date;          // "YYYY-MM-DDThh:mm:ssZ"; empty: now
    std::string request;       // request line and header fields, as sent
    std::string responseHead;  // status line and header fields up to the blank line, as received
    std::string_view payload;  // when payloadPath is empty
    std::string payloadPath;
    std::string payloadDigest;        // "sha1:..." of the payload when already known
    std::int64_t payloadLength = -1;  // its length when known with the digest (-1: not known)
    std::string blockDigest;          // of responseHead and the payload, when already known
    int status = 0;
    std::string mime;  // the answer's media type, for the index
};

class WarcWriter {
public:
    WarcWriter();
    ~WarcWriter();
    WarcWriter(const WarcWriter&) = delete;
    WarcWriter& operator=(const WarcWriter&) = delete;

    // Starts the first file at path (a name ending in ".warc.gz"); later files of the set take
    // "-00001", "-00002", ... before ".warc.gz". False (and error()) when it cannot be made.
    bool open(const std::string& path, const WarcInfo& info, std::uint64_t maxSize = WarcDefaultMaxSize);
    // A response (or identical-payload revisit) and its request.
    bool writeExchange(const WarcExchange& exchange);
    // A 304 to a conditional request for an address whose earlier answer is not in this set: a
    // server-not-modified revisit of that earlier answer (refersToDate its date), and the request.
    bool writeNotModified(const WarcExchange& exchange, std::string_view refersToDate);
    // Ends the last file and writes its index. False when anything failed on the way.
    bool close();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The files written so far, WARC files and their indexes.
    const std::vector<std::string>& files() const { return files_; }

private:
    struct Original {
        std::string targetUri;
        std::string date;
        std::string recordId;
    };
    struct Record;
    struct Deflater;
    bool startFile();
    bool endFile();
    bool writeRecord(const Record& record, std::string_view blockHead, const WarcExchange* payloadOf,
                     std::uint64_t& offset, std::uint64_t& length);
    bool writeRequest(const WarcExchange& exchange, const std::string& concurrentTo, const std::string& date);
    void fail(std::string why);

    std::string basePath_;
    WarcInfo info_;
    std::uint64_t maxSize_ = WarcDefaultMaxSize;
    int fileNumber_ = 0;
    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint64_t size_ = 0;
    std::string warcinfoId_;
    std::vector<std::string> index_;                       // this file's CDXJ lines
    std::unordered_map<std::string, Original> originals_;  // by payload digest, over the whole set
    std::vector<std::string> files_;
    std::string error_;
    std::unique_ptr<Deflater> deflater_;
};

}  // namespace arv
