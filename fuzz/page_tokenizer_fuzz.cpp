// libFuzzer target: the page tokenizer over any bytes, fed whole and in pieces whose size the
// first byte picks, with text wanted throughout, never, or (as the page pass wants it for a
// title) from a TITLE tag to the next "<". Every input byte is in exactly one event, in order;
// fed whole or in pieces, the events are the same (text wanted) and the tags the handler wants
// and the style blocks are the same in every run; text and tag pieces keep to 4097 bytes, a run
// of text is pieces of exactly 4097 bytes and a shorter last one, tags hold no "<" or ">", and
// no style block holds its closing tag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "html/page_tokenizer.h"
#include "html/tag_link_table.h"
#include "html/tag_scanner.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

enum class Wanting { Always, Never, AfterTitle };

enum class Kind { Text, TagOpen, Tag, TagPiece, CommentOpen, RawText, Verbatim };

struct Event {
    Kind kind;
    std::string bytes;
    bool operator==(const Event&) const = default;
};

struct Recorder {
    Wanting wanting = Wanting::Always;
    bool title = false;
    std::vector<Event> events;

    bool wantsText() const { return wanting == Wanting::Always || (wanting == Wanting::AfterTitle && title); }
    bool wantsTag(std::string_view tag) const { return arv::tagMayCarryLink(tag); }
    void onText(std::string_view piece) { add(Kind::Text, piece); }
    void onTagOpen() {
        title = false;
        add(Kind::TagOpen, "<");
    }
    void onTag(std::string_view tag) {
        if (arv::equalLettersNoCase(tag, "TITLE")) title = true;
        add(Kind::Tag, tag);
    }
    void onTagPiece(std::string_view piece) { add(Kind::TagPiece, piece); }
    void onCommentOpen() { add(Kind::CommentOpen, "!--"); }
    void onRawText(std::string_view sheet) { add(Kind::RawText, sheet); }
    void onVerbatim(std::string_view bytes) {
        require(!bytes.empty());
        // Verbatim runs end where the fed pieces end: adjacent ones are one run.
        if (!events.empty() && events.back().kind == Kind::Verbatim)
            events.back().bytes += bytes;
        else
            add(Kind::Verbatim, bytes);
    }
    void add(Kind kind, std::string_view bytes) { events.push_back(Event{kind, std::string(bytes)}); }
};

std::vector<Event> tokenize(std::string_view page, std::size_t piece, Wanting wanting) {
    Recorder recorder;
    recorder.wanting = wanting;
    arv::PageTokenizer<Recorder> tokenizer(recorder);
    for (std::size_t at = 0; at < page.size(); at += piece) tokenizer.feed(page.substr(at, piece));
    tokenizer.finish();
    return recorder.events;
}

void checkEvents(const std::vector<Event>& events, std::string_view page, bool small) {
    std::string bytes;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const Event& event = events[k];
        bytes += event.bytes;
        switch (event.kind) {
            case Kind::Text:
                require(event.bytes.size() <= arv::PageTokenPieceLimit);
                if (small) require(event.bytes.find('<') == std::string::npos);
                // A piece shorter than 4097 bytes ends its run: a tag or the page's end follows.
                if (small && event.bytes.size() < arv::PageTokenPieceLimit)
                    require(k + 1 == events.size() || events[k + 1].kind == Kind::TagOpen);
                if (small && event.bytes.size() == arv::PageTokenPieceLimit)
                    require(k + 1 < events.size() && events[k + 1].kind == Kind::Text);
                break;
            case Kind::Tag:
                bytes += '>';
                require(event.bytes.size() < arv::PageTokenPieceLimit);
                require(event.bytes.find_first_of("<>") == std::string::npos);
                require(event.bytes.substr(0, 3) != "!--");
                break;
            case Kind::TagPiece:
                require(!event.bytes.empty() && event.bytes.size() <= arv::PageTokenPieceLimit);
                require(event.bytes.find_first_of("<>") == std::string::npos);
                break;
            case Kind::RawText:
                require(arv::findStyleEnd(event.bytes, 0) == std::string::npos);
                require(k > 0 && events[k - 1].kind == Kind::Tag &&
                        arv::opensStyleBlock(events[k - 1].bytes));
                break;
            case Kind::TagOpen:
            case Kind::CommentOpen:
            case Kind::Verbatim:
                break;
        }
    }
    require(bytes == page);
}

// The events no handler may miss: the tags it wants (and style tags) and the style blocks.
std::vector<Event> wantedOf(const std::vector<Event>& events) {
    std::vector<Event> wanted;
    for (const Event& event : events)
        if ((event.kind == Kind::Tag &&
             (arv::tagMayCarryLink(event.bytes) || arv::opensStyleBlock(event.bytes))) ||
            event.kind == Kind::RawText)
            wanted.push_back(event);
    return wanted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 17;
    const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t whole = std::max<std::size_t>(page.size(), 1);
    // Past StyleBlockMax bytes a style block ends where the fed pieces end.
    const bool small = page.size() <= arv::StyleBlockMax;

    const std::vector<Event> always = tokenize(page, whole, Wanting::Always);
    checkEvents(always, page, small);
    const std::vector<Event> wanted = wantedOf(always);
    for (std::size_t split : {piece, std::size_t{4096}}) {
        const std::vector<Event> inPieces = tokenize(page, split, Wanting::Always);
        checkEvents(inPieces, page, small);
        if (small) require(inPieces == always);
    }
    for (Wanting wanting : {Wanting::Never, Wanting::AfterTitle})
        for (std::size_t split : {whole, piece}) {
            const std::vector<Event> events = tokenize(page, split, wanting);
            checkEvents(events, page, small);
            if (small) require(wantedOf(events) == wanted);
        }
    return 0;
}
