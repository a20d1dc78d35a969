#include "http/body_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/file_modes.h"
#include "support/paths.h"

namespace arv {
namespace {

// Makes room for wanted bytes (at most the limit). A string asked to grow by less than double
// takes double anyway; a new one takes what it is asked for, so the buffer never passes the limit.
void reserveWithin(std::string& body, std::size_t wanted) {
    if (wanted <= body.capacity()) return;
    if (wanted >= body.capacity() * 2) {
        body.reserve(wanted);
        return;
    }
    std::string grown;
    grown.reserve(wanted);
    grown.append(body);
    body.swap(grown);
}

}  // namespace

void StoredBody::noteError(int error) {
    if (request_->WriteError == 0) request_->WriteError = error;
}

// The body is written over the file from its start and the file cut to the bytes written when
// it is closed. Not truncating at the open spares the file system: a file emptied and refilled
// (a slot reuses its temporary file) is otherwise flushed to disk at its close, which stalls the
// crawl.
bool StoredBody::createFile() {
    file_ =
        ::open(request_->LocalFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, creationMode(FileAccess::Shared));
    if (file_ < 0) {
        request_->WriteError = errno;
        return false;
    }
    struct stat info {};
    written_ = 0;
    oldSize_ = ::fstat(file_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
    if (continueAt_ > 0) {
        // The bytes continued must all be there: a shorter file would leave a hole.
        if (oldSize_ < continueAt_ || ::lseek(file_, static_cast<off_t>(continueAt_), SEEK_SET) < 0) {
            noteError(oldSize_ < continueAt_ ? EINVAL : errno);
            ::close(file_);
            file_ = -1;
            return false;
        }
        written_ = continueAt_;
    }
    return true;
}

bool StoredBody::writeHeld() {
    if (held_.empty()) return true;
    const bool ok = writeAllBytes(file_, held_.data(), held_.size());
    if (ok)
        written_ += static_cast<std::int64_t>(held_.size());
    else
        noteError(errno != 0 ? errno : EIO);
    held_.clear();
    return ok;
}

bool StoredBody::closeFile() {
    held_.clear();
    if (file_ < 0) return true;
    bool ok = true;
    if (oldSize_ < 0 || oldSize_ > written_) ok = ::ftruncate(file_, static_cast<off_t>(written_)) == 0;
    if (!ok) noteError(errno);
    if (::close(file_) != 0) {
        noteError(errno);
        ok = false;
    }
    file_ = -1;
    request_->FileBytes = written_;
    return ok;
}

// A body the request lets stay in memory starts there, unless its declared length is already
// too large; the local file is made only for a body that goes to it.
bool StoredBody::begin(std::int64_t length) {
    held_.clear();
    inMemory_ = false;
    FetchRequest& request = *request_;
    request.FileBytes = 0;
    if (request.MemoryBody && request.MemoryBodyLimit > 0 && continueAt_ == 0) {
        if (length < 0 || static_cast<std::uint64_t>(length) <= request.MemoryBodyLimit) {
            request.MemoryBody->clear();
            if (length > 0) reserveWithin(*request.MemoryBody, static_cast<std::size_t>(length));
            inMemory_ = true;
            return true;
        }
    }
    return createFile();
}

// A block goes on in memory while the body fits there, else to the file (with what memory held
// so far when the body has just outgrown it).
bool StoredBody::take(const char* bytes, std::size_t count) {
    if (inMemory_) {
        std::string& body = *request_->MemoryBody;
        const std::size_t limit = request_->MemoryBodyLimit;
        if (body.size() + count <= limit) {
            // Grown by hand so the buffer never passes the limit.
            if (body.size() + count > body.capacity())
                reserveWithin(body, std::min(limit, std::max(body.capacity() * 2, body.size() + count)));
            body.append(bytes, count);
            return true;
        }
        inMemory_ = false;
        if (!createFile()) return false;
        held_.append(body);
        body.clear();
    }
    held_.append(bytes, count);
    return held_.size() < BodyWritePiece || writeHeld();
}

// What was received is in the file, also when the body broke off.
bool StoredBody::end() {
    bool ok = file_ < 0 || writeHeld();
    if (!closeFile()) ok = false;
    return ok;
}

void StoredBody::drop() {
    if (request_ != nullptr) (void)closeFile();
    inMemory_ = false;
}

}  // namespace arv
