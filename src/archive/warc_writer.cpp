/*
 * Turns exchanges into WARC records, each its own gzip member, and collects one index line per
 * response or revisit. open starts the first file with its warcinfo record; writeExchange and
 * writeNotModified build a Record, pass it to writeRecord, note the offset and length it reports
 * in index_, then write the matching request. endFile closes the file and writes the sorted index
 * beside it. originals_ lives across the files of a set and decides which payloads become
 * revisits, while size_, index_ and warcinfoId_ belong to the current file. The first error is
 * kept in error_ and makes later writes return false.
 */
#include "archive/warc_writer.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "archive/surt_key.h"
#include "archive/warc_digest.h"
#include "support/strings.h"

namespace arv {

namespace {

constexpr std::size_t ReadBlockBytes = 64 * 1024;

// "<urn:uuid:...>" of a random (version 4) UUID.
std::string newRecordId() {
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(std::rand());
    // The version and variant bits overwrite random ones: a byte 6 of 0xc7 becomes 0x47, so its
    // group starts with '4', and a byte 8 of 0xff becomes 0xbf, its top two bits being 10.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string id = "<urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
        id.push_back(Hex[bytes[i] >> 4]);
        id.push_back(Hex[bytes[i] & 15]);
    }
    id.push_back('>');
    return id;
}

// The index's 14 digits of a WARC date.
std::string timestamp14(std::string_view date) {
    // "2024-05-06T07:08:09Z" becomes "20240506070809". The limit of 14 drops the digits of a
    // fraction of a second, should a given date have one.
    std::string digits;
    for (char c : date)
        if (c >= '0' && c <= '9' && digits.size() < 14) digits.push_back(c);
    return digits;
}

// A JSON string of text (the index's values are addresses and media types).
void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            static constexpr char Hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

// The file name of the set's Nth file: "-0000N" before ".warc.gz".
std::string numberedPath(const std::string& base, int number) {
    // File 0 keeps the name that was given; "crawl.warc.gz" with number 2 gives
    // "crawl-00002.warc.gz". A name without the suffix gets the number at its end.
    if (number == 0) return base;
    std::string stem = base;
    std::string suffix;
    if (stem.size() > 8 && stem.compare(stem.size() - 8, 8, ".warc.gz") == 0) {
        suffix = ".warc.gz";
        stem.resize(stem.size() - 8);
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "-%05d", number);
    return stem + digits + suffix;
}

// The index beside a WARC file: its name with ".cdxj" in place of ".warc.gz".
std::string indexPath(const std::string& warcPath) {
    std::string path = warcPath;
    if (path.size() > 8 && path.compare(path.size() - 8, 8, ".warc.gz") == 0) path.resize(path.size() - 8);
    return path + ".cdxj";
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One gzip member written to a file as its input comes: the writer's records each get their own.
// The compressor's state (some 256 KB) is the writer's, reset for each member: made anew per
// record it would cost more than compressing a small page. A stored member holds its input in
// deflate's stored blocks: a valid gzip member for every reader, at the cost of a CRC only, for
// records that deflate would not make smaller.
class GzipMember {
public:
    // A deflated member gets its header from zlib, so only a stored one writes it here. If the
    // header cannot be written, or the compressor is missing or cannot be reset, ok_ stays false
    // and add and finish fail without writing.
    GzipMember(std::FILE* file, z_stream* stream, bool stored)
        : file_(file), stream_(stream), stored_(stored) {
        if (stored_) {
            static constexpr unsigned char Header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
            ok_ = put(Header, sizeof Header);
        } else {
            ok_ = stream_ != nullptr && deflateReset(stream_) == Z_OK;
        }
    }
    GzipMember(const GzipMember&) = delete;
    GzipMember& operator=(const GzipMember&) = delete;

    bool add(std::string_view bytes) { return stored_ ? addStored(bytes) : pump(bytes, Z_NO_FLUSH); }
    bool finish() { return stored_ ? finishStored() : pump({}, Z_FINISH); }
    std::uint64_t written() const { return written_; }

private:
    bool put(const void* bytes, std::size_t count) {
        if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) return false;
        written_ += count;
        return true;
    }

    bool addStored(std::string_view bytes) {
        if (!ok_) return false;
        if (bytes.empty()) return true;  // zlib reads a null buffer as "start again"
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
        inputSize_ += bytes.size();
        while (!bytes.empty()) {
            // A stored block gives its length in 16 bits, so longer input is split, each piece
            // behind a five-byte header with the length and its complement, low byte first. 70000
            // bytes become blocks of 65535 and 4465; the second has the length bytes 71 11 and the
            // complement 8e ee.
            const std::size_t count = std::min<std::size_t>(bytes.size(), 65535);
            const unsigned char header[5] = {
                0, static_cast<unsigned char>(count & 0xff), static_cast<unsigned char>(count >> 8),
                static_cast<unsigned char>(~count & 0xff), static_cast<unsigned char>((~count >> 8) & 0xff)};
            if (!put(header, sizeof header) || !put(bytes.data(), count)) return ok_ = false;
            bytes.remove_prefix(count);
        }
        return true;
    }

    bool finishStored() {
        if (!ok_) return false;
        // An empty final stored block ends the deflate stream; the trailer is CRC-32 and size.
        unsigned char tail[13] = {1, 0, 0, 0xff, 0xff};
        // Both trailer values go out low byte first. Only the low 32 bits of the size are written,
        // since gzip defines that field modulo 2^32.
        for (int i = 0; i < 4; ++i) {
            tail[5 + i] = static_cast<unsigned char>((crc_ >> (8 * i)) & 0xff);
            tail[9 + i] = static_cast<unsigned char>((inputSize_ >> (8 * i)) & 0xff);
        }
        return ok_ = put(tail, sizeof tail);
    }

    // Runs deflate until the input is used up or, for Z_FINISH, until the stream has ended. A full
    // output buffer may mean that more output is waiting, so the loop goes round again even with
    // no input left. If nothing was waiting, deflate answers Z_BUF_ERROR with the buffer
    // untouched, which is no failure here: zero bytes are put and the loop ends.
    bool pump(std::string_view bytes, int flush) {
        if (!ok_) return false;
        stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream_->avail_in = static_cast<uInt>(bytes.size());
        unsigned char out[16 * 1024];
        for (;;) {
            stream_->next_out = out;
            stream_->avail_out = sizeof out;
            const int result = deflate(stream_, flush);
            if (result == Z_STREAM_ERROR) return ok_ = false;
            if (!put(out, sizeof out - stream_->avail_out)) return ok_ = false;
            if (flush == Z_FINISH ? result == Z_STREAM_END
                                  : stream_->avail_in == 0 && stream_->avail_out != 0)
                return true;
        }
    }

    // Both pointers are borrowed from the writer. As the stream is shared, one member must be
    // finished before the next is constructed, because the constructor resets it.
    std::FILE* file_;
    z_stream* stream_;
    bool stored_;
    bool ok_ = false;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32_z(0, nullptr, 0);
    std::uint64_t inputSize_ = 0;
};

// Below this many bytes a record is stored: deflate's fixed cost per member (its tables built
// and written) is then more than the few bytes it would save.
constexpr std::uint64_t StoredRecordBytes = 1024;

// Whether a payload is compressed already, so deflate would spend the crawl's time for nothing:
// a body that came content-coded (kept as it came off the wire), or a media type whose format
// compresses its own data.
bool payloadCompressed(const WarcExchange& exchange) {
    std::string_view head = exchange.responseHead;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        // The rest is cut off before the line is examined, so the continue below moves on to the
        // next line. "Content-Encoding: gzip" answers true at once; an empty value or "identity"
        // leaves the decision to the media type.
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
        static constexpr std::string_view Field = "content-encoding:";
        if (!startsWithNoCase(line, Field)) continue;
        const std::string_view value = trimBlanks(line.substr(Field.size()), " \t\r");
        if (!value.empty() && !equalNoCase(value, "identity")) return true;
    }
    const std::string_view mime = exchange.mime;
    static constexpr std::string_view Compressed[] = {"image/jpeg",          "image/png",
                                                      "image/gif",           "image/webp",
                                                      "image/avif",          "video/",
                                                      "font/woff",           "application/zip",
                                                      "application/gzip",    "application/x-gzip",
                                                      "application/x-bzip2", "application/x-xz",
                                                      "application/zstd",    "application/x-7z-compressed",
                                                      "application/vnd.rar"};
    // The types are compared as prefixes: "video/" covers every video type, and "font/woff" also
    // covers "font/woff2". Audio counts as compressed unless its name contains "wav", as in
    // "audio/x-wav".
    for (std::string_view type : Compressed)
        if (startsWithNoCase(mime, type)) return true;
    return startsWithNoCase(mime, "audio/") && mime.find("wav") == std::string_view::npos;
}

}  // namespace

std::string warcDateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The named fields of one record; the block follows them.
struct WarcWriter::Record {
    // The views here, and the names in fields, are borrowed from literals or from the exchange,
    // which must outlive the writeRecord call.
    std::string_view type;
    std::string id;
    std::string date;
    std::string_view targetUri;
    std::string_view contentType;
    std::vector<std::pair<std::string_view, std::string>> fields;  // after the common ones
    std::uint64_t blockLength = 0;
    std::string blockDigest;
};

// The compressor the writer's gzip members share.
struct WarcWriter::Deflater {
    // Adding 16 to the window bits makes zlib write a gzip header and trailer around the data; a
    // plain 15 would give a zlib stream, which is no gzip member.
    Deflater() {
        // The fastest level: a crawl's pages compress well at it, and the archive must not slow
        // the crawl.
        ready = deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ready) deflateEnd(&stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream stream{};
    bool ready = false;
};

WarcWriter::WarcWriter() = default;
// Closing here still writes the last index when the caller forgot to, but the result is lost; a
// caller who needs it calls close() first.
WarcWriter::~WarcWriter() { (void)close(); }

// Only the first reason is kept, so later failures that follow from it do not hide the cause. As
// failed() tests error_, this call is also what stops the writer.
void WarcWriter::fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
}

bool WarcWriter::open(const std::string& path, const WarcInfo& info, std::uint64_t maxSize) {
    basePath_ = path;
    info_ = info;
    maxSize_ = maxSize > 0 ? maxSize : WarcDefaultMaxSize;
    fileNumber_ = 0;
    return startFile();
}

bool WarcWriter::startFile() {
    path_ = numberedPath(basePath_, fileNumber_);
    // The "x" makes fopen fail when the file exists, so an earlier archive is never overwritten.
    file_ = std::fopen(path_.c_str(), "wbx");
    if (!file_) {
        fail(path_ + ": " + std::strerror(errno));
        return false;
    }
    files_.push_back(path_);
    // Offsets in the index count from the start of their own file, so the size and the collected
    // lines start anew with it. originals_ is kept, which lets a revisit point into an earlier
    // file of the set.
    size_ = 0;
    index_.clear();
    std::string block;
    block += "software: " + info_.software + "\r\n";
    block += "format: WARC File Format 1.1\r\n";
    for (const auto& [name, value] : info_.fields) block += name + ": " + value + "\r\n";
    Record record;
    record.type = "warcinfo";
    record.id = newRecordId();
    record.date = warcDateNow();
    record.contentType = "application/warc-fields";
    record.fields.emplace_back("WARC-Filename", fileNameOf(path_));
    record.blockLength = block.size();
    record.blockDigest = sha1Label(block);
    // Set before later records are written, since each of them names this id in WARC-Warcinfo-ID;
    // the warcinfo record itself leaves that field out.
    warcinfoId_ = record.id;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    return writeRecord(record, block, nullptr, offset, length);
}

bool WarcWriter::endFile() {
    if (!file_) return true;
    bool ok = std::fflush(file_) == 0;
    // fclose stands first in the expression so that it runs even after a failed flush. Clearing
    // file_ then makes a second endFile or close do nothing.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) fail(path_ + ": " + std::strerror(errno));
    // Each line starts with its SURT key and the 14-digit time, so sorting whole lines orders the
    // index by address and then by date.
    std::sort(index_.begin(), index_.end());
    const std::string indexFile = indexPath(path_);
    if (std::FILE* out = std::fopen(indexFile.c_str(), "wb")) {
        for (const std::string& line : index_) std::fputs(line.c_str(), out);
        if (std::fclose(out) != 0) fail(indexFile + ": " + std::strerror(errno));
        files_.push_back(indexFile);
    } else {
        fail(indexFile + ": " + std::strerror(errno));
    }
    return !failed();
}

// Writes one record as a single gzip member: the header fields, blockHead, then the payload of
// payloadOf unless that is null. blockLength and blockDigest must already describe exactly those
// block bytes, because the header goes out before them. offset and length receive the member's
// place in the file in compressed bytes, which is what an index entry needs to find it.
bool WarcWriter::writeRecord(const Record& record, std::string_view blockHead, const WarcExchange* payloadOf,
                             std::uint64_t& offset, std::uint64_t& length) {
    if (failed() || !file_) return false;
    std::string head = "WARC/1.1\r\n";
    head += "WARC-Type: ";
    head += record.type;
    head += "\r\nWARC-Record-ID: " + record.id + "\r\nWARC-Date: " + record.date + "\r\n";
    if (!record.targetUri.empty()) {
        head += "WARC-Target-URI: ";
        head += record.targetUri;
        head += "\r\n";
    }
    if (record.type != "warcinfo") head += "WARC-Warcinfo-ID: " + warcinfoId_ + "\r\n";
    for (const auto& [name, value] : record.fields) {
        head += name;
        head += ": " + value + "\r\n";
    }
    head += "WARC-Block-Digest: " + record.blockDigest + "\r\n";
    head += "Content-Type: ";
    head += record.contentType;
    head += "\r\nContent-Length: " + std::to_string(record.blockLength) + "\r\n\r\n";
    offset = size_;
    // Made at the first record and then kept for the writer's life, across files.
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    // A block of 1023 bytes is stored and one of 1024 deflated, unless its payload is compressed
    // already. Requests, revisits and warcinfo records pass no payload, so for them only the size
    // counts.
    const bool stored =
        record.blockLength < StoredRecordBytes || (payloadOf && payloadCompressed(*payloadOf));
    GzipMember member(file_, deflater_->ready ? &deflater_->stream : nullptr, stored);
    bool ok = member.add(head) && member.add(blockHead);
    if (ok && payloadOf) {
        if (payloadOf->payloadPath.empty()) {
            ok = member.add(payloadOf->payload);
        } else if (std::FILE* in = std::fopen(payloadOf->payloadPath.c_str(), "rb")) {
            std::string block(ReadBlockBytes, '\0');
            std::size_t n = 0;
            while (ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0)
                ok = member.add(std::string_view(block.data(), n));
            // fread returns 0 both at the end and on an error; without this test a payload cut
            // short by a read error would pass as complete.
            ok = ok && !std::ferror(in);
            std::fclose(in);
        } else {
            ok = false;
        }
    }
    // The two line ends close the record and are not part of Content-Length. They belong inside
    // the member, so they are added before finish.
    ok = ok && member.add("\r\n\r\n") && member.finish();
    length = member.written();
    size_ += length;
    if (!ok) fail(path_ + ": " + (errno != 0 ? std::strerror(errno) : "cannot be written"));
    return ok;
}

// Writes the request after its response, with the response's id and date, so that the two can be
// joined. It gets no index line, so the offset and length are dropped.
bool WarcWriter::writeRequest(const WarcExchange& exchange, const std::string& concurrentTo,
                              const std::string& date) {
    Record record;
    record.type = "request";
    record.id = newRecordId();
    record.date = date;
    record.targetUri = exchange.targetUri;
    record.contentType = "application/http;msgtype=request";
    record.fields.emplace_back("WARC-Concurrent-To", concurrentTo);
    if (!exchange.ipAddress.empty()) record.fields.emplace_back("WARC-IP-Address", exchange.ipAddress);
    record.blockLength = exchange.request.size();
    record.blockDigest = sha1Label(exchange.request);
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    return writeRecord(record, exchange.request, nullptr, offset, length);
}

namespace {

// The payload's digest and length: given, or read once from memory or the file.
bool payloadFacts(const WarcExchange& exchange, std::string& digest, std::uint64_t& length) {
    Sha1Digest sha;
    length = 0;
    // The given digest is enough only together with its length. With a digest but a length of -1
    // the payload is still read to count its bytes, and the given digest is kept at the end.
    if (!exchange.payloadDigest.empty() && exchange.payloadLength >= 0) {
        digest = exchange.payloadDigest;
        length = static_cast<std::uint64_t>(exchange.payloadLength);
        return true;
    }
    if (exchange.payloadPath.empty()) {
        sha.update(exchange.payload);
        length = exchange.payload.size();
    } else {
        std::FILE* in = std::fopen(exchange.payloadPath.c_str(), "rb");
        if (!in) return false;
        std::string block(ReadBlockBytes, '\0');
        std::size_t n = 0;
        while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
            sha.update(std::string_view(block.data(), n));
            length += n;
        }
        const bool ok = !std::ferror(in);
        std::fclose(in);
        if (!ok) return false;
    }
    digest = exchange.payloadDigest.empty() ? sha.label() : exchange.payloadDigest;
    return true;
}

}  // namespace

bool WarcWriter::writeExchange(const WarcExchange& exchange) {
    if (failed()) return false;
    // The size is tested between exchanges and not within one, so a response and its request share
    // a file. With a limit of 1000, a file at 999 bytes takes one more exchange, and the next call
    // to this method starts a new file.
    if (size_ >= maxSize_) {
        if (!endFile()) return false;
        ++fileNumber_;
        if (!startFile()) return false;
    }
    std::string payloadDigest;
    std::uint64_t payloadLength = 0;
    if (!payloadFacts(exchange, payloadDigest, payloadLength)) {
        fail(exchange.payloadPath + ": " + std::strerror(errno));
        return false;
    }
    // The block digest covers the head and the payload: given when it was computed while the
    // body streamed, else one more pass over the payload only when its bytes are in memory.
    Sha1Digest block;
    const bool blockGiven = !exchange.blockDigest.empty();
    // False only for a payload in a file without a given block digest. Then just the head is
    // hashed here, and the file is read further down, once it is clear that the record is no
    // revisit; a revisit's block has no payload.
    const bool blockKnown = blockGiven || exchange.payloadPath.empty();
    if (!blockGiven) {
        block.update(exchange.responseHead);
        if (exchange.payloadPath.empty()) block.update(exchange.payload);
    }
    Record record;
    record.id = newRecordId();
    record.date = exchange.date.empty() ? warcDateNow() : exchange.date;
    record.targetUri = exchange.targetUri;
    record.contentType = "application/http;msgtype=response";
    if (!exchange.ipAddress.empty()) record.fields.emplace_back("WARC-IP-Address", exchange.ipAddress);
    // The key is the whole digest label, whatever the address: two empty bodies share a digest, so
    // the second becomes a revisit of the first.
    const auto earlier = originals_.find(payloadDigest);
    const bool revisit = earlier != originals_.end();
    const WarcExchange* payloadOf = &exchange;
    if (revisit) {
        // The same payload is in the set already: the headers only, pointing at it.
        record.type = "revisit";
        record.fields.emplace_back("WARC-Profile", std::string(WarcProfileIdenticalPayload));
        record.fields.emplace_back("WARC-Refers-To", earlier->second.recordId);
        record.fields.emplace_back("WARC-Refers-To-Target-URI", earlier->second.targetUri);
        record.fields.emplace_back("WARC-Refers-To-Date", earlier->second.date);
        record.fields.emplace_back("WARC-Truncated", "length");
        record.blockLength = exchange.responseHead.size();
        // Computed afresh even when the exchange brings a blockDigest, because that one covers the
        // payload as well and this block ends with the head.
        record.blockDigest = sha1Label(exchange.responseHead);
        payloadOf = nullptr;
    } else {
        record.type = "response";
        record.blockLength = exchange.responseHead.size() + payloadLength;
        if (!blockKnown) {
            // A body in a file: its bytes join the head's in the block digest as they are read.
            std::FILE* in = std::fopen(exchange.payloadPath.c_str(), "rb");
            if (!in) {
                fail(exchange.payloadPath + ": " + std::strerror(errno));
                return false;
            }
            std::string piece(ReadBlockBytes, '\0');
            std::size_t n = 0;
            while ((n = std::fread(piece.data(), 1, piece.size(), in)) > 0)
                block.update(std::string_view(piece.data(), n));
            std::fclose(in);
        }
        record.blockDigest = !exchange.blockDigest.empty() ? exchange.blockDigest : block.label();
    }
    record.fields.emplace_back("WARC-Payload-Digest", payloadDigest);
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (!writeRecord(record, exchange.responseHead, payloadOf, offset, length)) return false;
    // Remembered only after the record was written, so no revisit refers to a record that failed.
    // The date comes from record, as the exchange's may be empty.
    if (!revisit) originals_.emplace(payloadDigest, Original{exchange.targetUri, record.date, record.id});
    std::string line = surtKey(exchange.targetUri) + " " + timestamp14(record.date) + " {\"url\":";
    appendJsonString(line, exchange.targetUri);
    // An answer without a media type has none in the index either, as replay tools index it.
    if (revisit || !exchange.mime.empty()) {
        line += ",\"mime\":";
        appendJsonString(line, revisit ? std::string_view("warc/revisit") : std::string_view(exchange.mime));
    }
    // substr(5) removes "sha1:", since the index holds the bare base32 digest; a payloadDigest
    // handed in must therefore carry that prefix.
    line += ",\"status\":\"" + std::to_string(exchange.status) + "\",\"digest\":\"" +
            payloadDigest.substr(5) + "\",\"length\":\"" + std::to_string(length) + "\",\"offset\":\"" +
            std::to_string(offset) + "\",\"filename\":";
    appendJsonString(line, fileNameOf(path_));
    line += "}\n";
    index_.push_back(std::move(line));
    return writeRequest(exchange, record.id, record.date);
}

// Writes the head of the 304 as the block, without a payload. The earlier answer is named by
// address and, when known, by date, there being no record id in this set to give. The index line
// has a fixed status of 304 and no digest; exchange.status and the payload fields are not read.
bool WarcWriter::writeNotModified(const WarcExchange& exchange, std::string_view refersToDate) {
    if (failed()) return false;
    Record record;
    record.type = "revisit";
    record.id = newRecordId();
    record.date = exchange.date.empty() ? warcDateNow() : exchange.date;
    record.targetUri = exchange.targetUri;
    record.contentType = "application/http;msgtype=response";
    if (!exchange.ipAddress.empty()) record.fields.emplace_back("WARC-IP-Address", exchange.ipAddress);
    record.fields.emplace_back("WARC-Profile", std::string(WarcProfileNotModified));
    record.fields.emplace_back("WARC-Refers-To-Target-URI", exchange.targetUri);
    if (!refersToDate.empty()) record.fields.emplace_back("WARC-Refers-To-Date", std::string(refersToDate));
    record.blockLength = exchange.responseHead.size();
    record.blockDigest = sha1Label(exchange.responseHead);
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (!writeRecord(record, exchange.responseHead, nullptr, offset, length)) return false;
    std::string line = surtKey(exchange.targetUri) + " " + timestamp14(record.date) + " {\"url\":";
    appendJsonString(line, exchange.targetUri);
    line += ",\"mime\":\"warc/revisit\",\"status\":\"304\",\"length\":\"" + std::to_string(length) +
            "\",\"offset\":\"" + std::to_string(offset) + "\",\"filename\":";
    appendJsonString(line, fileNameOf(path_));
    line += "}\n";
    index_.push_back(std::move(line));
    return writeRequest(exchange, record.id, record.date);
}

bool WarcWriter::close() {
    // With no file open, after an earlier close or before any open, this only reports whether
    // something has failed.
    if (!file_) return !failed();
    return endFile();
}

}  // namespace arv
