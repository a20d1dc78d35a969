#include "html/page_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

using Events = std::vector<std::string>;

// Every event as a string: "T:" text, "<" a tag's opening, "G:" a tag, "P:" a tag piece, "!--" a
// comment opener, "R:" raw style text, "V:" verbatim bytes.
struct Recorder {
    bool textWanted = true;
    Events events;

    bool wantsText() const { return textWanted; }
    // Without text wanted, only tags whose name begins with "a" are wanted.
    bool wantsTag(std::string_view tag) const { return !tag.empty() && (tag[0] == 'a' || tag[0] == 'A'); }
    void onText(std::string_view piece) { events.push_back("T:" + std::string(piece)); }
    void onTagOpen() { events.push_back("<"); }
    void onTag(std::string_view tag) { events.push_back("G:" + std::string(tag)); }
    void onTagPiece(std::string_view piece) { events.push_back("P:" + std::string(piece)); }
    void onCommentOpen() { events.push_back("!--"); }
    void onRawText(std::string_view sheet) { events.push_back("R:" + std::string(sheet)); }
    void onVerbatim(std::string_view bytes) {
        // Verbatim runs cut where the fed pieces end: adjacent ones are one run.
        if (!events.empty() && events.back().starts_with("V:"))
            events.back() += bytes;
        else
            events.push_back("V:" + std::string(bytes));
    }
};

// The events of the page fed in pieces of the given size (0: whole).
Events tokenize(std::string_view page, std::size_t piece, bool textWanted = true) {
    Recorder recorder;
    recorder.textWanted = textWanted;
    PageTokenizer<Recorder> tokenizer(recorder);
    if (piece == 0) piece = std::max<std::size_t>(page.size(), 1);
    for (std::size_t at = 0; at < page.size(); at += piece) tokenizer.feed(page.substr(at, piece));
    tokenizer.finish();
    return recorder.events;
}

// The page as the events give it back: every byte in one event, in order.
std::string bytesOf(const Events& events) {
    std::string bytes;
    for (const std::string& event : events) {
        if (event == "<" || event == "!--")
            bytes += event;
        else if (event.starts_with("G:"))
            bytes += event.substr(2) + ">";
        else
            bytes += event.substr(2);
    }
    return bytes;
}

constexpr std::size_t PieceSizes[] = {0, 1, 2, 3, 7, 4096};

struct Case {
    std::string page;
    Events events;
};

TEST(PageTokenizer, TextTagsCommentOpenersAndUnclosedTagsAtEveryPieceSize) {
    const std::string x(PageTokenPieceLimit, 'x');
    const Case cases[] = {
        {"", {"T:"}},
        {"no tags at all\r\n", {"T:no tags at all\r\n"}},
        {"a > b", {"T:a > b"}},
        {"a<b>c", {"T:a", "<", "G:b", "T:c"}},
        {"<a href=x.htm>x</a>", {"T:", "<", "G:a href=x.htm", "T:x", "<", "G:/a", "T:"}},
        // A "<" inside a tag: the tag was never closed, a new one begins.
        {"<P><<a href=x>", {"T:", "<", "G:P", "T:", "<", "<", "G:a href=x", "T:"}},
        {"<a href=y <b>", {"T:", "<", "P:a href=y ", "<", "G:b", "T:"}},
        {"text <a href=\"x", {"T:text ", "<", "P:a href=\"x"}},
        {"<", {"T:", "<"}},
        // After a comment opener the comment is text: the tags inside it are tags.
        {"<!-- a > b <a> -->", {"T:", "<", "!--", "T: a > b ", "<", "G:a", "T: -->"}},
        {"<!-->", {"T:", "<", "!--", "T:>"}},
        {"<!-x>", {"T:", "<", "G:!-x", "T:"}},
        // Long text and long tags go in pieces of 4097 bytes; a run ends with a shorter piece.
        {x + "z", {"T:" + x, "T:z"}},
        {x + "<p>", {"T:" + x, "T:", "<", "G:p", "T:"}},
        {"<" + x + "a href=x>", {"T:", "<", "P:" + x, "G:a href=x", "T:"}},
        {"<" + x + x + ">", {"T:", "<", "P:" + x, "P:" + x, "G:", "T:"}},
        {"<" + x + "!--b>", {"T:", "<", "P:" + x, "!--", "T:b>"}},
    };
    for (const Case& c : cases)
        for (std::size_t piece : PieceSizes) {
            const Events events = tokenize(c.page, piece);
            EXPECT_EQ(events, c.events) << c.page.substr(0, 40) << " in pieces of " << piece;
            EXPECT_EQ(bytesOf(events), c.page) << c.page.substr(0, 40) << " in pieces of " << piece;
        }
}

TEST(PageTokenizer, StyleBlocksAreRawTextUpToTheirClosingTag) {
    const Case cases[] = {
        {"<style>a{b:url(x)}</style>p", {"T:", "<", "G:style", "R:a{b:url(x)}", "<", "G:/style", "T:p"}},
        // A comment opener and tags inside a block are stylesheet text.
        {"<STYLE type=text/css><!-- <a> --></STYLE >",
         {"T:", "<", "G:STYLE type=text/css", "R:<!-- <a> -->", "<", "G:/STYLE ", "T:"}},
        {"< style>s</Style>", {"T:", "<", "G: style", "R:s", "<", "G:/Style", "T:"}},
        {"<style></styleX>", {"T:", "<", "G:style", "R:", "<", "G:/styleX", "T:"}},
        {"<style>never closed</st", {"T:", "<", "G:style", "R:never closed</st"}},
        {"<style>", {"T:", "<", "G:style", "R:"}},
        // Not a style tag.
        {"<styles>x</styles>", {"T:", "<", "G:styles", "T:x", "<", "G:/styles", "T:"}},
    };
    for (const Case& c : cases)
        for (std::size_t piece : PieceSizes) {
            const Events events = tokenize(c.page, piece);
            EXPECT_EQ(events, c.events) << c.page << " in pieces of " << piece;
            EXPECT_EQ(bytesOf(events), c.page) << c.page << " in pieces of " << piece;
        }
}

TEST(PageTokenizer, AStyleBlockTooLongToReadGoesOnAsText) {
    Recorder recorder;
    PageTokenizer<Recorder> tokenizer(recorder);
    const std::string block(StyleBlockMax + 1, 'c');
    tokenizer.feed("<style>" + block);
    tokenizer.feed("d</style>");
    tokenizer.finish();
    const Events expected = {"T:",
                             "<",
                             "G:style",
                             "T:" + block.substr(0, PageTokenPieceLimit),
                             "V:" + block.substr(PageTokenPieceLimit),
                             "T:d",
                             "<",
                             "G:/style",
                             "T:"};
    EXPECT_EQ(recorder.events, expected);
}

TEST(PageTokenizer, WithoutTextWantedOnlyWantedTagsAreHandedOn) {
    const std::string x(PageTokenPieceLimit, 'x');
    const Case cases[] = {
        {"", {}},
        {"x<p>y<a href=1>z", {"V:x<p>y", "<", "G:a href=1", "V:z"}},
        {"<p <a>", {"V:<p ", "<", "G:a"}},
        {"<!--<p>--><a>", {"V:<!--<p>-->", "<", "G:a"}},
        // A style tag is always handed on, whatever the handler wants.
        {"<p>< style>s</style><i>", {"V:<p>", "<", "G: style", "R:s", "<", "G:/style", "V:<i>"}},
        // A tag long enough to go in pieces.
        {"<" + x + ">t", {"<", "P:" + x, "G:", "V:t"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokenize(c.page, 0, false), c.events) << c.page.substr(0, 40);
        // In pieces, a tag cut by a piece's end is handed on too; the bytes and the wanted tags
        // stay the same.
        for (std::size_t piece : PieceSizes) {
            const Events events = tokenize(c.page, piece, false);
            EXPECT_EQ(bytesOf(events), c.page) << c.page.substr(0, 40) << " in pieces of " << piece;
            Events wanted;
            for (const std::string& event : events)
                if (event.starts_with("G:a") || event.starts_with("G: style") || event.starts_with("R:"))
                    wanted.push_back(event);
            Events expectedWanted;
            for (const std::string& event : c.events)
                if (event.starts_with("G:a") || event.starts_with("G: style") || event.starts_with("R:"))
                    expectedWanted.push_back(event);
            EXPECT_EQ(wanted, expectedWanted) << c.page.substr(0, 40) << " in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace arv
