#include "crawl/passes/page_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "crawl/links/css_rewriting.h"
#include "crawl/links/link_rewriting.h"
#include "crawl/passes/stylesheet_pass.h"
#include "crawl/store/storage_layout.h"
#include "crawl/store/stored_files.h"
#include "html/css_scanner.h"
#include "html/email_collection.h"
#include "html/tag_link_table.h"
#include "html/tag_scanner.h"
#include "net/network.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/strings.h"

namespace arv {

namespace {

constexpr std::size_t ReadBlockSize = 256 * 1024;
constexpr std::size_t OutputFlushSize = 64 * 1024;
constexpr std::size_t PieceLimit = PagePieceMax + 1;
// A <style> block longer than this goes out as it is, unread.
constexpr std::size_t StyleBlockMax = 1024 * 1024;

enum class ScanMode {
    Text,   // outside a tag
    Tag,    // after a "<"
    Style,  // inside a <style> block: a stylesheet up to its closing tag
};

// Where "</style" begins in text at or after from (ASCII case ignored), or npos.
std::size_t findStyleEnd(std::string_view text, std::size_t from) {
    constexpr std::string_view Closing = "/style";
    for (std::size_t i = text.find('<', from); i != std::string_view::npos; i = text.find('<', i + 1)) {
        if (text.size() - i - 1 < Closing.size()) return std::string_view::npos;
        if (equalLettersNoCase(text.substr(i + 1, Closing.size()), Closing)) return i;
    }
    return std::string_view::npos;
}

// The first "<" or ">" of data[i, n), or n. Most tags are short: their end is looked for byte by
// byte first, which costs less than two searches through the rest.
std::size_t tagEnd(const char* data, std::size_t i, std::size_t n) {
    const std::size_t near = std::min(n, i + 32);
    for (std::size_t k = i; k < near; ++k)
        if (data[k] == '>' || data[k] == '<') return k;
    if (near == n) return n;
    i = near;
    const void* close = std::memchr(data + i, '>', n - i);
    const std::size_t limit = close ? static_cast<std::size_t>(static_cast<const char*>(close) - data) : n;
    const void* open = std::memchr(data + i, '<', limit - i);
    return open ? static_cast<std::size_t>(static_cast<const char*>(open) - data) : limit;
}

// The state of one page: what is pending, the base address, the title capture, the output.
class PageScanner {
public:
    PageScanner(const CrawlItem& item, const CrawlItem& pageContext, PagePassContext& context,
                std::string& title, int titleCapacity, bool followLinks, int fd)
        : item_(item),
          pageContext_(pageContext),
          context_(context),
          title_(title),
          titleCapacity_(titleCapacity),
          followLinks_(followLinks),
          scanEmails_(context.emails && context.emails->Enabled),
          fd_(fd) {
        text_.reserve(PieceLimit);
        tag_.reserve(PieceLimit);
        out_.reserve(OutputFlushSize + 2 * PieceLimit);
    }

    // Handles bytes of the page in order.
    void feed(const char* data, std::size_t n) {
        std::size_t i = 0;
        while (i < n) {
            if (mode_ == ScanMode::Style) {
                i = feedStyle(data, i, n);
                flushIfFull();
                continue;
            }
            if (mode_ == ScanMode::Text) {
                std::size_t end = n;
                if (!scanEmails_ && !titleCapture_) {
                    end = plainRunEnd(data, i, n);
                } else if (const void* found = std::memchr(data + i, '<', n - i)) {
                    end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
                }
                addText(data + i, end - i);
                i = end;
                if (end < n) {
                    openTag();
                    ++i;
                }
            } else {
                const std::size_t end = tagEnd(data, i, n);
                if (tag_.empty() && takeWholeTag(data, i, end, n)) {
                    i = end + 1;
                    flushIfFull();
                    continue;
                }
                i = addTagBytes(data, i, end);
                if (mode_ == ScanMode::Tag && i == end && end < n) {
                    if (data[end] == '>')
                        closeTag();
                    else
                        reopenTag();
                    ++i;
                }
            }
            flushIfFull();
        }
    }

    // Where the text starting at data[i] needs more than copying: the "<" of the first tag that
    // may carry a link, of a tag that is not closed within these bytes or is long enough to go
    // out in pieces; n when there is none. Tags that cannot carry a link (most of a page), tags
    // never closed and comment openers go out exactly as they are either way, so they are
    // passed over here instead of one by one. Only while no text is wanted for the e-mail scan
    // or a title.
    std::size_t plainRunEnd(const char* data, std::size_t i, std::size_t n) const {
        std::size_t k = i;
        for (;;) {
            const void* found = std::memchr(data + k, '<', n - k);
            if (!found) return n;
            const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            const std::size_t end = tagEnd(data, open + 1, n);
            if (end == n) return open;
            if (data[end] == '<') {  // never closed: text up to the next tag
                k = end;
                continue;
            }
            const std::size_t length = end - open - 1;
            if (length >= PieceLimit) return open;
            if (length >= 3 && std::memcmp(data + open + 1, "!--", 3) == 0) {
                k = open + 4;  // a comment: what follows is text
                continue;
            }
            const std::string_view tag(data + open + 1, length);
            if (tagMayCarryLink(tag) || mayHoldStyleLink(tag)) return open;
            k = end + 1;
        }
    }

    // The end of the page (or a cancel): what is pending goes out unchanged.
    void finish() {
        if (mode_ == ScanMode::Style) {
            emitStyle(style_);
            style_.clear();
        } else if (mode_ == ScanMode::Text) {
            writeTextPiece();
        } else {
            out_ += tag_;
            scan(tag_);
            tag_.clear();
        }
    }

    // False when a write failed.
    bool flush() {
        if (!out_.empty() && ok_) {
            errno = 0;
            ok_ = writeAllBytes(fd_, out_.data(), out_.size());
            if (!ok_) error_ = errno != 0 ? errno : EIO;
        }
        out_.clear();
        return ok_;
    }
    int error() const { return error_; }

private:
    void scan(std::string_view piece) {
        if (scanEmails_ && !piece.empty()) scanForAddresses(*context_.emails, piece);
    }

    void flushIfFull() {
        if (out_.size() >= OutputFlushSize) flush();
    }

    void writeTextPiece() {
        out_ += text_;
        scan(text_);
        text_.clear();
    }

    void addText(const char* p, std::size_t n) {
        // Without the e-mail scan or a title to take, only the bytes matter, not the pieces.
        if (!scanEmails_ && !titleCapture_) {
            out_.append(p, n);
            return;
        }
        while (n > 0) {
            const std::size_t take = std::min(n, PieceLimit - text_.size());
            text_.append(p, take);
            p += take;
            n -= take;
            if (text_.size() == PieceLimit) writeTextPiece();
        }
    }

    // Appends data[i, end) to the tag (none of it "<" or ">"); answers where it stopped, which is
    // before end when a comment opener turned the rest into text.
    std::size_t addTagBytes(const char* data, std::size_t i, std::size_t end) {
        while (i < end) {
            if (tag_.size() < 3) {
                // The comment opener is looked for the moment the tag holds three bytes.
                const std::size_t take = std::min(end - i, 3 - tag_.size());
                tag_.append(data + i, take);
                i += take;
                if (tag_.size() == 3 && tag_ == "!--") {
                    out_ += tag_;
                    tag_.clear();
                    mode_ = ScanMode::Text;
                    return i;
                }
                continue;
            }
            const std::size_t take = std::min(end - i, PieceLimit - tag_.size());
            tag_.append(data + i, take);
            i += take;
            if (tag_.size() == PieceLimit) {
                out_ += tag_;
                scan(tag_);
                tag_.clear();
            }
        }
        return i;
    }

    // "<" in text mode: the pending text is complete.
    void openTag() {
        if (titleCapture_) {
            std::string cut;
            copyMax(cut, text_, std::max(0, titleCapacity_ - 2));
            title_ = trimBlanks(TrimMode::Both, cut);
            titleCapture_ = false;
        }
        writeTextPiece();
        out_ += '<';
        tag_.clear();
        mode_ = ScanMode::Tag;
    }

    // ">" in tag mode: the tag is complete.
    void closeTag() {
        endTag(tag_);
        tag_.clear();
    }

    void endTag(std::string_view tag) {
        if (equalLettersNoCase(tag, "TITLE")) titleCapture_ = true;
        const bool styleBlock = !tag.empty() &&
                                (tag.front() == 's' || tag.front() == 'S' || tag.front() <= ' ') &&
                                equalLettersNoCase(readTagName(tag).name, "STYLE");
        processTag(tag, page_, out_, context_, &memo_);
        scan(tag);
        out_ += '>';
        text_.clear();
        mode_ = styleBlock ? ScanMode::Style : ScanMode::Text;
        style_.clear();
    }

    // Bytes of a <style> block: gathered up to its closing tag, then rewritten as a stylesheet.
    // Answers where the bytes after the block begin (the closing tag goes on as a tag).
    std::size_t feedStyle(const char* data, std::size_t i, std::size_t n) {
        const std::size_t before = style_.size();
        style_.append(data + i, n - i);
        const std::size_t end = findStyleEnd(style_, before >= 6 ? before - 6 : 0);
        if (end == std::string::npos) {
            if (style_.size() > StyleBlockMax) {
                // Too long to be a style block worth reading: it goes on as page text.
                out_ += style_;
                scan(std::string_view(style_).substr(0, PieceLimit));
                style_.clear();
                mode_ = ScanMode::Text;
            }
            return n;
        }
        emitStyle(std::string_view(style_).substr(0, end));
        out_ += '<';
        tag_.clear();
        mode_ = ScanMode::Tag;
        if (end + 1 >= before) {
            style_.clear();
            return i + (end + 1 - before);
        }
        // The "<" came with earlier bytes: what followed it then is the closing tag's beginning.
        const std::string held = style_.substr(end + 1, before - end - 1);
        style_.clear();
        addTagBytes(held.data(), 0, held.size());
        return i;
    }

    void emitStyle(std::string_view sheet) {
        rewriteStylesheetText(sheet, page_, context_, &memo_, out_);
        for (std::size_t at = 0; at < sheet.size(); at += PieceLimit) scan(sheet.substr(at, PieceLimit));
    }

    // A tag that lies whole in the bytes at hand (data[i, end) up to its ">") is handed on
    // where it is, without gathering it first; most tags of a page are. Not a comment opener
    // nor a tag long enough to go out in pieces: those take the byte-wise way.
    bool takeWholeTag(const char* data, std::size_t i, std::size_t end, std::size_t n) {
        if (end >= n || data[end] != '>') return false;
        const std::size_t length = end - i;
        if (length >= PieceLimit) return false;
        if (length >= 3 && std::memcmp(data + i, "!--", 3) == 0) return false;
        endTag(std::string_view(data + i, length));
        return true;
    }

    // "<" in tag mode: the tag was never closed; a new one begins.
    void reopenTag() {
        out_ += tag_;
        scan(tag_);
        out_ += '<';
        tag_.clear();
    }

    const CrawlItem& item_;
    const CrawlItem& pageContext_;
    PagePassContext& context_;
    std::string& title_;
    int titleCapacity_;
    bool followLinks_;
    bool scanEmails_;
    int fd_;
    bool ok_ = true;
    int error_ = 0;

    ScanMode mode_ = ScanMode::Text;
    std::string text_;
    std::string tag_;
    std::string style_;
    std::string base_;
    PageLinkMemo memo_;
    LinkScratch scratch_;
    const LinkPage page_{item_, pageContext_, base_, followLinks_, scratch_};
    bool titleCapture_ = false;
    std::string out_;
};

// The read block, left uninitialised: only the bytes a read delivered are looked at. One block
// serves every pass of the thread; a pass started from within the user interface call of another
// (which the pass does not forbid) gets one of its own.
class ReadBlock {
public:
    ReadBlock() {
        if (!inUse_) {
            inUse_ = true;
            owner_ = true;
            if (!shared_) shared_ = std::make_unique_for_overwrite<char[]>(ReadBlockSize);
            data_ = shared_.get();
        } else {
            own_ = std::make_unique_for_overwrite<char[]>(ReadBlockSize);
            data_ = own_.get();
        }
    }
    ~ReadBlock() {
        if (owner_) inUse_ = false;
    }
    ReadBlock(const ReadBlock&) = delete;
    ReadBlock& operator=(const ReadBlock&) = delete;

    char* data() const { return data_; }

private:
    static thread_local std::unique_ptr<char[]> shared_;
    static thread_local bool inUse_;
    std::unique_ptr<char[]> own_;
    char* data_ = nullptr;
    bool owner_ = false;
};

thread_local std::unique_ptr<char[]> ReadBlock::shared_;
thread_local bool ReadBlock::inUse_ = false;

// Where the fetched bytes come from: the fetched file, read in large blocks, or a body held in
// memory, handed over whole.
class PageSource {
public:
    explicit PageSource(int fd) : fd_(fd) { block_.emplace(); }
    explicit PageSource(std::string_view body) : body_(body) {}

    // The next bytes of the page; false at its end or on a read error (failed() tells).
    bool next(const char*& data, std::size_t& size) {
        if (fd_ < 0) {
            if (bodyTaken_ || body_.empty()) return false;
            bodyTaken_ = true;
            data = body_.data();
            size = body_.size();
            return true;
        }
        for (;;) {
            const ssize_t n = ::read(fd_, block_->data(), ReadBlockSize);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            if (n <= 0) return false;
            data = block_->data();
            size = static_cast<std::size_t>(n);
            return true;
        }
    }
    bool failed() const { return failed_; }

private:
    int fd_ = -1;
    std::string_view body_;
    bool bodyTaken_ = false;
    bool failed_ = false;
    std::optional<ReadBlock> block_;  // only for a file
};

// The pass itself, whatever the source. stamp: the time the stored page takes (null: the time
// it is written).
void passPage(PageSource& source, const struct stat* stamp, const CrawlItem& item,
              const CrawlItem& pageContext, PagePassContext& context, std::string& title, int titleCapacity,
              bool followLinks, PagePassOutcome& result) {
    const Project& project = *context.project;
    const std::string storedPath = localFilePath(pageContext.Address, pageContext.LocalName,
                                                 project.BaseDirectory, context.projectFile, project.Mode);
    // Where nothing is stored yet there is no earlier copy to protect: the page is written in
    // place, saving the extra file and the rename, and removed again if the pass does not end
    // well. The exclusive create is the check, so a copy that exists is never written over.
    std::string tempPath;
    int out = ::open(storedPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool inPlace = out >= 0;
    if (!inPlace) out = createBeside(storedPath, context.tempDirectory, "page", tempPath);
    if (out < 0) {
        context.writeError = errno != 0 ? errno : EIO;
        return;
    }
    // What the new file is, so that a pass that fails removes it only while its name still holds
    // it (the user interface runs during the pass, and a nested pass may store the page meanwhile).
    struct stat ownFile {};
    const bool knowOwnFile = inPlace && ::fstat(out, &ownFile) == 0;

    PageScanner scanner(item, pageContext, context, title, titleCapacity, followLinks, out);
    bool cancelled = false;
    // The user interface runs, and the abort flag is read, before every 4096th byte.
    std::size_t untilCheck = PagePassCheckInterval - 1;
    const char* data = nullptr;
    std::size_t size = 0;
    while (!cancelled && source.next(data, size)) {
        std::size_t position = 0;
        while (position < size) {
            if (untilCheck == 0) {
                if (context.letUserInterfaceRun) context.letUserInterfaceRun();
                if (isAborted()) {
                    cancelled = true;
                    break;
                }
                untilCheck = PagePassCheckInterval;
            }
            const std::size_t take = std::min(size - position, untilCheck);
            scanner.feed(data + position, take);
            position += take;
            untilCheck -= take;
        }
    }
    const bool readFailed = source.failed();
    scanner.finish();
    const bool written = scanner.flush();
    const bool failed = cancelled || readFailed || !written;
    // Set last: any later write would move the time on.
    if (!failed && stamp) copyModificationTime(*stamp, out);
    const bool closed = ::close(out) == 0;
    if (!written)
        context.writeError = scanner.error();
    else if (!closed && !failed)
        context.writeError = errno != 0 ? errno : EIO;

    if (failed || !closed) {
        if (inPlace) {
            struct stat now {};
            if (knowOwnFile && ::stat(storedPath.c_str(), &now) == 0 && now.st_dev == ownFile.st_dev &&
                now.st_ino == ownFile.st_ino)
                ::unlink(storedPath.c_str());
        } else {
            ::unlink(tempPath.c_str());
        }
        if (cancelled) result = PagePassOutcome::Aborted;
        return;
    }
    if (inPlace) {
        result = PagePassOutcome::Stored;
        return;
    }
    if (std::rename(tempPath.c_str(), storedPath.c_str()) != 0) {
        context.writeError = errno != 0 ? errno : EIO;
        ::unlink(tempPath.c_str());
    } else
        result = PagePassOutcome::Stored;
}

}  // namespace

bool processPage(const std::string& fetchedPath, const CrawlItem& item, const CrawlItem& pageContext,
                 PagePassContext& context, std::string& title, int titleCapacity, bool followLinks,
                 PagePassOutcome* outcome) {
    PagePassOutcome ignored;
    PagePassOutcome& result = outcome ? *outcome : ignored;
    result = PagePassOutcome::NotStored;
    title.clear();
    const int in = ::open(fetchedPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat fetchedStat {};
    const bool haveStamp = ::fstat(in, &fetchedStat) == 0;
    if (context.project) {
        PageSource source(in);
        passPage(source, haveStamp ? &fetchedStat : nullptr, item, pageContext, context, title, titleCapacity,
                 followLinks, result);
    }
    ::close(in);
    return true;
}

void processPageInMemory(std::string_view body, const CrawlItem& item, const CrawlItem& pageContext,
                         PagePassContext& context, std::string& title, int titleCapacity, bool followLinks,
                         PagePassOutcome* outcome) {
    PagePassOutcome ignored;
    PagePassOutcome& result = outcome ? *outcome : ignored;
    result = PagePassOutcome::NotStored;
    title.clear();
    if (!context.project) return;
    PageSource source(body);
    passPage(source, nullptr, item, pageContext, context, title, titleCapacity, followLinks, result);
}

}  // namespace arv
