// The fetch's record for a web archive: each answer as it is decided on, the accepted answer's
// payload as it streams.
#include "http/fetch_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "archive/warc_writer.h"
#include "http/fetch.h"
#include "http/fetch_exchange.h"
#include "net/net_address.h"
#include "support/strings.h"

namespace arv {

void FetchArchive::clear() {
    Exchanges.clear();
    Body.Complete = false;
    Body.InFile = false;
    Body.Bytes.clear();
    Body.Length = 0;
    Body.Digest.clear();
    Body.BlockDigest.clear();
}

namespace {

bool writeAll(int file, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(file, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// A field line's name is name, in any letter case.
bool fieldNamed(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           equalNoCase(line.substr(0, name.size()), name);
}

}  // namespace

bool ArchivePayload::begin(std::int64_t) {
    if (!archive_) return true;
    FetchArchive::Payload& body = archive_->Body;
    body = FetchArchive::Payload{};
    payload_.emplace();
    block_.reset();
    if (headFinal_) block_.emplace();
    if (block_ && !archive_->Exchanges.empty()) block_->update(archive_->Exchanges.back().ResponseHead);
    kept_ = true;
    return true;
}

bool ArchivePayload::take(const char* bytes, std::size_t count) {
    // The archive is the crawl's second output: a copy it cannot keep never fails the fetch.
    if (!archive_ || !kept_) return true;
    FetchArchive::Payload& body = archive_->Body;
    const std::string_view piece(bytes, count);
    payload_->update(piece);
    if (block_) block_->update(piece);
    body.Length += count;
    if (!body.InFile && body.Bytes.size() + count > archive_->MemoryLimit) {
        if (archive_->SpillFile.empty()) {
            kept_ = false;
            return true;
        }
        file_ = ::open(archive_->SpillFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file_ < 0 || !writeAll(file_, body.Bytes.data(), body.Bytes.size())) {
            kept_ = false;
            return true;
        }
        body.InFile = true;
        body.Bytes.clear();
    }
    if (body.InFile)
        kept_ = writeAll(file_, bytes, count);
    else
        body.Bytes.append(piece);
    return true;
}

bool ArchivePayload::end() {
    if (!archive_) return true;
    FetchArchive::Payload& body = archive_->Body;
    if (file_ >= 0) {
        if (::close(file_) != 0) kept_ = false;
        file_ = -1;
    }
    body.Complete = kept_ && payload_.has_value();
    if (payload_) body.Digest = payload_->label();
    if (block_) body.BlockDigest = block_->label();
    kept_ = false;
    return true;
}

void ArchivePayload::drop() {
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    kept_ = false;
}

std::string headWithLength(std::string_view head, std::uint64_t length) {
    std::string out;
    out.reserve(head.size() + 24);
    std::size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        std::size_t eol = head.find('\n', at);
        eol = eol == std::string_view::npos ? head.size() : eol + 1;
        std::string_view line = head.substr(at, eol - at);
        at = eol;
        std::string_view bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
        if (bare.empty()) break;  // the blank line: the new field goes before it
        if (!first && (fieldNamed(bare, "Content-Length") || fieldNamed(bare, "Transfer-Encoding"))) continue;
        out.append(line);
        first = false;
    }
    out += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    return out;
}

void archiveAnswer(HttpFetch& fetch, std::string_view header) {
    FetchArchive* archive = fetch.Request->Archive;
    if (!archive) return;
    const FetchRequest& request = *fetch.Request;
    const AnswerDecision& answer = fetch.Answer;
    ArchivedExchange exchange;
    exchange.Target = request.WorkingAddress;
    exchange.Date = warcDateNow();
    exchange.Request = fetch.RequestText;
    exchange.Status = answer.Status;
    const std::string_view type = answer.ContentType;
    exchange.MediaType = std::string(trimBlanks(type.substr(0, std::min(type.find(';'), type.size()))));
    if (!request.UseProxy && fetch.Established)
        exchange.PeerAddress = peerAddress(fetch.Established->descriptor()).text();
    const bool accepted = answer.Action == AnswerAction::Accept;
    exchange.HasPayload = accepted;
    // A body the fetch does not take (a redirection's, a refused answer's) is not in the record:
    // its head says so with a Content-Length of 0, so that replay tools read the record whole.
    const bool noBody =
        answer.Framing == BodyFraming::None || (answer.Framing == BodyFraming::Length && answer.Length == 0);
    exchange.ResponseHead = accepted || noBody || answer.Action == AnswerAction::NotModified
                                ? std::string(header)
                                : headWithLength(header, 0);
    archive->Exchanges.push_back(std::move(exchange));
    // A chunked body is recorded de-chunked, its head rewritten at the end (see endArchivedBody).
    fetch.ArchiveCopy.target(*archive, answer.Framing != BodyFraming::Chunked);
}

void endArchivedBody(HttpFetch& fetch) {
    FetchArchive* archive = fetch.Request->Archive;
    if (!archive || archive->Exchanges.empty()) return;
    (void)fetch.ArchiveCopy.end();
    // The payload kept is the body without its chunks, so the head recorded loses its
    // Transfer-Encoding and says the payload's length: that is the message replay tools expect.
    if (fetch.Reader.Framing == BodyFraming::Chunked && archive->Body.Complete)
        archive->Exchanges.back().ResponseHead =
            headWithLength(archive->Exchanges.back().ResponseHead, archive->Body.Length);
}

}  // namespace arv
