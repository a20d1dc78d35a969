#include "crawl/passes/page_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "crawl/links/css_rewriting.h"
#include "crawl/links/link_rewriting.h"
#include "crawl/links/link_scratch.h"
#include "crawl/links/script_links.h"
#include "crawl/passes/stylesheet_pass.h"
#include "crawl/store/storage_layout.h"
#include "crawl/store/stored_files.h"
#include "html/css_scanner.h"
#include "html/email_collection.h"
#include "html/page_tokenizer.h"
#include "html/script_addresses.h"
#include "html/tag_link_table.h"
#include "html/tag_scanner.h"
#include "net/network.h"
#include "project/project.h"
#include "support/file_modes.h"
#include "support/paths.h"
#include "support/strings.h"

namespace arv {

namespace {

constexpr std::size_t ReadBlockSize = 256 * 1024;
constexpr std::size_t OutputFlushSize = 64 * 1024;
// An inline script longer than this is not read for addresses past this point.
constexpr std::size_t InlineScriptMax = 4 * 1024 * 1024;
static_assert(PagePieceMax == PageTokenPieceMax);

// What the pass does with each part of the page: every part goes to the stored page, every tag
// to the link rewriting, the inside of a <style> block to the stylesheet rewriting; text and tags
// to the e-mail scan; the text after a TITLE tag becomes the title. The stored page is written
// through a buffer.
class StoredPageWriter {
public:
    StoredPageWriter(const CrawlItem& item, const CrawlItem& pageContext, PagePassContext& context,
                     std::string& title, int titleCapacity, bool followLinks, int fd)
        : item_(item),
          pageContext_(pageContext),
          context_(context),
          title_(title),
          titleCapacity_(std::max(0, titleCapacity - 2)),
          followLinks_(followLinks),
          scanEmails_(context.emails && context.emails->Enabled),
          fd_(fd) {
        out_.reserve(OutputFlushSize + 2 * PageTokenPieceLimit);
    }

    // Without the e-mail scan or a title to take, only the bytes of text matter, not its pieces.
    // Inside a script its text is gathered for the addresses it names.
    bool wantsText() const { return scanEmails_ || titleCapture_ || inScript_; }
    // The tags the link rewriting can change; the TITLE and STYLE tags are among them.
    bool wantsTag(std::string_view tag) const {
        return tagMayCarryLink(tag) || mayHoldStyleLink(tag) || mayHoldScriptedLink(tag);
    }

    void onText(std::string_view piece) {
        out_ += piece;
        gather(piece);
        scan(piece);
        // The title is the text run's last piece, which the run's end (the next "<") settles.
        if (titleCapture_) {
            titleText_.clear();
            copyMax(titleText_, piece, titleCapacity_);
        }
    }
    void onTagOpen() {
        if (titleCapture_) {
            title_ = trimBlanks(TrimMode::Both, titleText_);
            titleCapture_ = false;
        }
        out_ += '<';
    }
    void onTag(std::string_view tag) {
        if (equalLettersNoCase(tag, "TITLE")) {
            titleCapture_ = true;
            titleText_.clear();
        }
        processTag(tag, page_, out_, context_, &memo_);
        scan(tag);
        out_ += '>';
        watchScript(tag);
    }
    void onTagPiece(std::string_view piece) {
        out_ += piece;
        scan(piece);
        if (inScript_) {
            gather("<");
            gather(piece);
        }
    }
    void onCommentOpen() {
        out_ += "!--";
        gather("<!--");
    }
    void onRawText(std::string_view sheet) {
        rewriteStylesheetText(sheet, page_, context_, &memo_, out_);
        for (std::size_t at = 0; at < sheet.size(); at += PageTokenPieceLimit)
            scan(sheet.substr(at, PageTokenPieceLimit));
    }
    void onVerbatim(std::string_view bytes) { out_ += bytes; }

    // The character set the page's links are read in, from a meta charset near its start.
    void learnCharset(std::string_view pageStart) { scratch_.charset = pageCharset({}, pageStart); }
    // Without a file (fd -1) the whole page is kept, to be taken by takeOutput.
    void flushIfFull() {
        if (fd_ >= 0 && out_.size() >= OutputFlushSize) flush();
    }
    std::string takeOutput() { return std::move(out_); }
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
    // A script's text comes as text and as the tags a "<" in it seems to open: both are gathered
    // until its closing tag, where its strings are read for addresses (followed, never rewritten).
    void gather(std::string_view piece) {
        if (inScript_ && script_.size() + piece.size() <= InlineScriptMax) script_ += piece;
    }
    void watchScript(std::string_view tag) {
        const TagName name = readTagName(tag);
        if (inScript_) {
            if (equalLettersNoCase(name.name, "/SCRIPT")) {
                inScript_ = false;
                followScriptAddresses(script_, page_, context_, &memo_);
                script_.clear();
            } else {
                gather("<");
                gather(tag);
                gather(">");
            }
            return;
        }
        if (!equalLettersNoCase(name.name, "SCRIPT")) return;
        inScript_ = isJavaScriptType(findAttributeValue(tag.substr(name.position), "TYPE"));
        script_.clear();
    }
    // No type, a JavaScript type or a module: code. Data blocks and templates are not.
    static bool isJavaScriptType(std::optional<std::string_view> type) {
        if (!type) return true;
        const std::string_view t = trimBlanks(*type);
        return t.empty() || equalNoCase(t, "module") || equalNoCase(t, "text/javascript") ||
               equalNoCase(t, "application/javascript") || equalNoCase(t, "text/ecmascript");
    }

    void scan(std::string_view piece) {
        if (scanEmails_ && !piece.empty()) scanForAddresses(*context_.emails, piece);
    }

    const CrawlItem& item_;
    const CrawlItem& pageContext_;
    PagePassContext& context_;
    std::string& title_;
    int titleCapacity_;  // the most the title keeps, blanks not yet trimmed
    bool followLinks_;
    bool scanEmails_;
    int fd_;
    bool ok_ = true;
    int error_ = 0;

    std::string base_;
    PageLinkMemo memo_;
    LinkScratch scratch_;
    const LinkPage page_{item_, pageContext_, base_, followLinks_, scratch_};
    bool titleCapture_ = false;
    std::string titleText_;
    bool inScript_ = false;
    std::string script_;
    std::string out_;
};

// The read block, left uninitialised: only the bytes a read delivered are looked at. One block
// serves every pass of the thread; a pass started from within the user interface call of another
// (which the pass does not forbid) gets one of its own.
class ReadBlock {
public:
    ReadBlock() {
        if (!shared_.inUse) {
            shared_.inUse = true;
            owner_ = true;
            if (!shared_.block) shared_.block = std::make_unique_for_overwrite<char[]>(ReadBlockSize);
            data_ = shared_.block.get();
        } else {
            own_ = std::make_unique_for_overwrite<char[]>(ReadBlockSize);
            data_ = own_.get();
        }
    }
    ~ReadBlock() {
        if (owner_) shared_.inUse = false;
    }
    ReadBlock(const ReadBlock&) = delete;
    ReadBlock& operator=(const ReadBlock&) = delete;

    char* data() const { return data_; }

private:
    struct Shared {
        std::unique_ptr<char[]> block;
        bool inUse = false;
    };
    // Per thread, not per pass: a block of this size allocated for every page would cost more than
    // the page, and no pass owns anything that lives from page to page.
    static thread_local Shared shared_;
    std::unique_ptr<char[]> own_;
    char* data_ = nullptr;
    bool owner_ = false;
};

thread_local ReadBlock::Shared ReadBlock::shared_;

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

// Feeds the whole page through the writer, letting the user interface run as it goes; cancelled
// when the abort flag ended it first.
void feedPage(PageSource& source, StoredPageWriter& writer, PagePassContext& context, bool& cancelled) {
    PageTokenizer<StoredPageWriter> tokenizer(writer);
    // The user interface runs, and the abort flag is read, before every 4096th byte.
    std::size_t untilCheck = PagePassCheckInterval - 1;
    const char* data = nullptr;
    std::size_t size = 0;
    bool first = true;
    while (!cancelled && source.next(data, size)) {
        if (first) writer.learnCharset(std::string_view(data, size));
        first = false;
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
            tokenizer.feed(data + position, take);
            writer.flushIfFull();
            position += take;
            untilCheck -= take;
        }
    }
    tokenizer.finish();
}

// The pass for the crawl's writer thread: the page is kept whole in memory and left in
// context.handOver, and nothing is written here.
void passPageForHandOver(PageSource& source, const std::string& storedPath, const CrawlItem& item,
                         const CrawlItem& pageContext, PagePassContext& context, std::string& title,
                         int titleCapacity, bool followLinks, PagePassOutcome& result) {
    StoredPageWriter writer(item, pageContext, context, title, titleCapacity, followLinks, -1);
    bool cancelled = false;
    feedPage(source, writer, context, cancelled);
    if (cancelled) {
        result = PagePassOutcome::Aborted;
        return;
    }
    if (source.failed()) return;
    context.handOver->path = storedPath;
    context.handOver->bytes = writer.takeOutput();
    context.handOver->filled = true;
    result = PagePassOutcome::Stored;
}

// The pass itself, whatever the source. stamp: the time the stored page takes (null: the time
// it is written).
void passPage(PageSource& source, const struct stat* stamp, const CrawlItem& item,
              const CrawlItem& pageContext, PagePassContext& context, std::string& title, int titleCapacity,
              bool followLinks, PagePassOutcome& result) {
    const Project& project = *context.project;
    const std::string storedPath = localFilePath(pageContext.Address, pageContext.LocalName,
                                                 project.BaseDirectory, context.projectFile, project.Mode);
    if (context.handOver) {
        passPageForHandOver(source, storedPath, item, pageContext, context, title, titleCapacity, followLinks,
                            result);
        return;
    }
    // Where nothing is stored yet there is no earlier copy to protect: the page is written in
    // place, saving the extra file and the rename, and removed again if the pass does not end
    // well. The exclusive create is the check, so a copy that exists is never written over.
    std::string tempPath;
    int out =
        ::open(storedPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode(FileAccess::Shared));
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

    StoredPageWriter writer(item, pageContext, context, title, titleCapacity, followLinks, out);
    bool cancelled = false;
    feedPage(source, writer, context, cancelled);
    const bool readFailed = source.failed();
    const bool written = writer.flush();
    const bool failed = cancelled || readFailed || !written;
    // Set last: any later write would move the time on.
    if (!failed && stamp) copyModificationTime(*stamp, out);
    const bool closed = ::close(out) == 0;
    if (!written)
        context.writeError = writer.error();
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
