// The byte scanner of an HTML page: text, tags between "<" and ">", the opening of a comment
// (after which the comment is text again, so tags inside it are read like any other) and the
// inside of a <style> block, read raw up to its closing tag. It is fed the page's bytes in pieces
// of any size and hands every part to a handler as it completes, each input byte in exactly one
// event, in order. While the handler wants text, the events do not depend on where the pieces
// were cut (but for a <style> block longer than StyleBlockMax). Text runs and tags longer than
// PageTokenPieceMax bytes are handed on in pieces of PageTokenPieceMax + 1 bytes, so that nothing
// downstream ever sees more at once.
// Not here: files, output buffers, what a tag means (html/tag_scanner.h, html/tag_link_table.h),
// links. Used by the page pass (crawl/passes/page_pass.cpp). A template over its handler, so that
// an event costs no call: the page pass is the hot loop of a crawl.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "html/tag_scanner.h"

namespace arv {

// Text runs and tags are handed on in pieces of at most this many bytes plus one.
inline constexpr std::size_t PageTokenPieceMax = 4096;
inline constexpr std::size_t PageTokenPieceLimit = PageTokenPieceMax + 1;
// A <style> block longer than this is not read as a stylesheet (see PageTokenHandler::onText).
inline constexpr std::size_t StyleBlockMax = 1024 * 1024;

// What a PageTokenizer hands its parts to. Views are valid during the call only.
//  - wantsText(): whether text is wanted as text (onText). While it is false, text and the whole
//    tags that wantsTag() refuses (and "<" never closed, and comment openers) may come together
//    as onVerbatim runs instead, which saves handing on every tag of a page that holds no links.
//    Asked at every step in text; a handler changes its answer only within onTag / onTagOpen.
//  - wantsTag(tag): whether a whole tag met while no text is wanted must come as onTag. A
//    <style> tag always does.
//  - onText(piece): page text. While text is wanted, each run of text (between tags, or up to
//    the page's end) comes as pieces of exactly PageTokenPieceLimit bytes and a last piece
//    shorter than that, perhaps empty. A <style> block longer than StyleBlockMax is no
//    stylesheet: its first PageTokenPieceLimit bytes come as text, the rest as verbatim, and the
//    page goes on as text.
//  - onTagOpen(): the "<" that begins a tag.
//  - onTag(tag): the text of a tag up to its ">" (without "<" and ">"); the ">" is consumed.
//  - onTagPiece(piece): tag bytes that end no tag: a PageTokenPieceLimit-byte piece of a longer
//    tag (its rest goes on as a tag), or a tag never closed (at the next "<", or the page's end).
//  - onCommentOpen(): the "!--" right after a "<"; what follows is text.
//  - onRawText(sheet): the inside of a <style> block up to its "</style" (ASCII case ignored),
//    which then goes on as a tag; or up to the page's end when the block is never closed.
//  - onVerbatim(bytes): bytes nobody needs to look at (see wantsText and onText).
template <class H>
concept PageTokenHandler = requires(H& handler, std::string_view bytes) {
    { handler.wantsText() } -> std::convertible_to<bool>;
    { handler.wantsTag(bytes) } -> std::convertible_to<bool>;
    handler.onText(bytes);
    handler.onTagOpen();
    handler.onTag(bytes);
    handler.onTagPiece(bytes);
    handler.onCommentOpen();
    handler.onRawText(bytes);
    handler.onVerbatim(bytes);
};

// Where "</style" begins in text at or after from (ASCII case ignored), or npos.
[[nodiscard]] std::size_t findStyleEnd(std::string_view text, std::size_t from);

// Whether the tag text (without "<" and ">") is a <style> tag, after which a block of raw
// stylesheet text follows.
[[nodiscard]] inline bool opensStyleBlock(std::string_view tag) {
    return !tag.empty() && (tag.front() == 's' || tag.front() == 'S' || tag.front() <= ' ') &&
           equalLettersNoCase(readTagName(tag).name, "STYLE");
}

// The first "<" or ">" of data[i, n), or n.
[[nodiscard]] std::size_t findTagDelimiter(const char* data, std::size_t i, std::size_t n);

template <PageTokenHandler Handler>
class PageTokenizer {
public:
    explicit PageTokenizer(Handler& handler) : handler_(handler) {
        text_.reserve(PageTokenPieceLimit);
        tag_.reserve(PageTokenPieceLimit);
    }
    PageTokenizer(const PageTokenizer&) = delete;
    PageTokenizer& operator=(const PageTokenizer&) = delete;

    // The next bytes of the page.
    void feed(const char* data, std::size_t n) {
        std::size_t i = 0;
        while (i < n) {
            if (mode_ == Mode::Style) {
                i = feedStyle(data, i, n);
                continue;
            }
            if (mode_ == Mode::Text) {
                const bool wanted = handler_.wantsText();
                std::size_t end = n;
                if (!wanted) {
                    end = plainRunEnd(data, i, n);
                } else if (const void* found = std::memchr(data + i, '<', n - i)) {
                    end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
                }
                addText(wanted, data + i, end - i);
                i = end;
                if (end < n) {
                    openTag();
                    ++i;
                }
                continue;
            }
            const std::size_t end = findTagDelimiter(data, i, n);
            if (tag_.empty() && takeWholeTag(data, i, end, n)) {
                i = end + 1;
                continue;
            }
            i = addTagBytes(data, i, end);
            if (mode_ == Mode::Tag && i == end && end < n) {
                if (data[end] == '>')
                    closeTag();
                else
                    reopenTag();
                ++i;
            }
        }
    }
    void feed(std::string_view bytes) { feed(bytes.data(), bytes.size()); }

    // The page's end: what is pending is handed on as it stands. Nothing is fed after it.
    void finish() {
        if (mode_ == Mode::Style) {
            handler_.onRawText(style_);
            style_.clear();
        } else if (mode_ == Mode::Text) {
            if (!text_.empty() || handler_.wantsText()) handler_.onText(text_);
            text_.clear();
        } else {
            if (!tag_.empty()) handler_.onTagPiece(tag_);
            tag_.clear();
        }
    }

private:
    enum class Mode {
        Text,   // outside a tag
        Tag,    // after a "<"
        Style,  // inside a <style> block: raw text up to its closing tag
    };

    // Where the text starting at data[i] needs more than passing on: the "<" of the first tag
    // the handler wants, of a tag that is not closed within these bytes or is long enough to go
    // in pieces; n when there is none. Tags never closed and comment openers are passed over:
    // what follows them is text either way.
    std::size_t plainRunEnd(const char* data, std::size_t i, std::size_t n) {
        std::size_t k = i;
        for (;;) {
            const void* found = std::memchr(data + k, '<', n - k);
            if (!found) return n;
            const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            const std::size_t end = findTagDelimiter(data, open + 1, n);
            if (end == n) return open;
            if (data[end] == '<') {  // never closed: text up to the next tag
                k = end;
                continue;
            }
            const std::size_t length = end - open - 1;
            if (length >= PageTokenPieceLimit) return open;
            if (length >= 3 && std::memcmp(data + open + 1, "!--", 3) == 0) {
                k = open + 4;  // a comment: what follows is text
                continue;
            }
            const std::string_view tag(data + open + 1, length);
            if (handler_.wantsTag(tag) || opensStyleBlock(tag)) return open;
            k = end + 1;
        }
    }

    void addText(bool wanted, const char* p, std::size_t n) {
        if (!wanted) {
            if (n > 0) handler_.onVerbatim(std::string_view(p, n));
            return;
        }
        while (n > 0) {
            const std::size_t take = std::min(n, PageTokenPieceLimit - text_.size());
            text_.append(p, take);
            p += take;
            n -= take;
            if (text_.size() == PageTokenPieceLimit) {
                handler_.onText(text_);
                text_.clear();
            }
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
                    handler_.onCommentOpen();
                    tag_.clear();
                    mode_ = Mode::Text;
                    return i;
                }
                continue;
            }
            const std::size_t take = std::min(end - i, PageTokenPieceLimit - tag_.size());
            tag_.append(data + i, take);
            i += take;
            if (tag_.size() == PageTokenPieceLimit) {
                handler_.onTagPiece(tag_);
                tag_.clear();
            }
        }
        return i;
    }

    // "<" in text: the pending text is complete.
    void openTag() {
        if (!text_.empty() || handler_.wantsText()) handler_.onText(text_);
        text_.clear();
        handler_.onTagOpen();
        tag_.clear();
        mode_ = Mode::Tag;
    }

    // ">" in a tag: the tag is complete.
    void closeTag() {
        endTag(tag_);
        tag_.clear();
    }

    void endTag(std::string_view tag) {
        const bool styleBlock = opensStyleBlock(tag);
        handler_.onTag(tag);
        text_.clear();
        style_.clear();
        mode_ = styleBlock ? Mode::Style : Mode::Text;
    }

    // "<" in a tag: the tag was never closed; a new one begins.
    void reopenTag() {
        if (!tag_.empty()) handler_.onTagPiece(tag_);
        tag_.clear();
        handler_.onTagOpen();
    }

    // A tag that lies whole in the bytes at hand (data[i, end) up to its ">") is handed on where
    // it is, without gathering it first; most tags of a page are. Not a comment opener nor a tag
    // long enough to go in pieces: those take the byte-wise way.
    bool takeWholeTag(const char* data, std::size_t i, std::size_t end, std::size_t n) {
        if (end >= n || data[end] != '>') return false;
        const std::size_t length = end - i;
        if (length >= PageTokenPieceLimit) return false;
        if (length >= 3 && std::memcmp(data + i, "!--", 3) == 0) return false;
        endTag(std::string_view(data + i, length));
        return true;
    }

    // Bytes of a <style> block: gathered up to its closing tag, then handed on whole. Answers
    // where the bytes after the block begin (the closing tag goes on as a tag).
    std::size_t feedStyle(const char* data, std::size_t i, std::size_t n) {
        const std::size_t before = style_.size();
        style_.append(data + i, n - i);
        const std::size_t end = findStyleEnd(style_, before >= 6 ? before - 6 : 0);
        if (end == std::string::npos) {
            if (style_.size() > StyleBlockMax) {
                // Too long to be a style block worth reading: it goes on as page text.
                const std::string_view block = style_;
                const std::string_view first = block.substr(0, PageTokenPieceLimit);
                handler_.onText(first);
                if (block.size() > first.size()) handler_.onVerbatim(block.substr(first.size()));
                style_.clear();
                mode_ = Mode::Text;
            }
            return n;
        }
        handler_.onRawText(std::string_view(style_).substr(0, end));
        handler_.onTagOpen();
        tag_.clear();
        mode_ = Mode::Tag;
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

    Handler& handler_;
    Mode mode_ = Mode::Text;
    std::string text_;   // the text piece being gathered (only while text is wanted)
    std::string tag_;    // the tag, or tag piece, being gathered
    std::string style_;  // the <style> block being gathered
};

}  // namespace arv
