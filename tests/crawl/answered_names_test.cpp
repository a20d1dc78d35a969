// Names given before an answer, and the names answers give them: which addresses wait, what the
// answer makes of the name, and which stored passes are then due again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawl/engine/pending_names.h"
#include "crawl/store/local_naming.h"
#include "html/media_types.h"

namespace arv {
namespace {

TEST(AnsweredNames, OnlyANameMadeWithoutItsAnswerWaitsForIt) {
    struct Case {
        const char* address;
        bool awaits;
    };
    const Case cases[] = {
        {"http://h/download.php?id=1", true},
        {"http://h/file.php", true},
        {"http://h/a/get", true},
        {"http://h/x.ASPX", true},
        {"http://h/run.cgi?a", true},
        {"http://h/page.jsp", true},
        {"http://h/v.asp", true},
        {"http://h/list.foo?x=1", true},
        {"http://h/", false},
        {"http://h/dir/", false},
        {"http://h/doc.pdf", false},
        {"http://h/pic.jpg?w=300", false},
        {"http://h/page.htm", false},
        {"http://h/s.css?v=3", false},
        {"http://h/doc.pdf;jsessionid=1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(nameAwaitsAnswer(c.address), c.awaits) << c.address;
}

TEST(AnsweredNames, TheAnswerGivesTheOfferedNameOrItsTypesExtension) {
    struct Case {
        const char* current;
        const char* offered;
        const char* mediaType;
        std::string name;  // "": the name stays
    };
    const Case cases[] = {
        {"download.htm", "report.pdf", "application/pdf", "report.pdf"},
        {"download.htm", "a b.pdf", "application/pdf", "a%20b.pdf"},
        {"download.htm", "download.htm", "application/pdf", ""},
        {"file.htm", "", "application/pdf", "file.pdf"},
        {"thumb.htm", "", "image/webp", "thumb.webp"},
        {"get.htm", "", "image/jpeg", "get.jpg"},
        {"get.jpeg", "", "image/jpeg", ""},  // already fits
        {"get.htm", "", "application/x-unknown", ""},
        {"get.htm", "", "", ""},
        {"noext", "", "application/zip", "noext.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " " + c.offered + " " + c.mediaType);
        EXPECT_EQ(answeredLocalName(c.current, c.offered, c.mediaType), c.name);
    }
}

TEST(AnsweredNames, MediaTypesAreReadBare) {
    EXPECT_EQ(mediaTypeOf(" Image/WEBP ; q=1"), "image/webp");
    EXPECT_EQ(mediaTypeOf(""), "");
    EXPECT_TRUE(isHtmlMediaType("application/xhtml+xml"));
    EXPECT_FALSE(isHtmlMediaType("text/plain"));
    EXPECT_EQ(extensionForMediaType("application/pdf"), "pdf");
    EXPECT_TRUE(extensionFitsMediaType("JPE", "image/jpeg"));
    EXPECT_FALSE(extensionFitsMediaType("", "image/jpeg"));
    EXPECT_FALSE(extensionFitsMediaType("png", "image/jpeg"));
}

TEST(AnsweredNames, ARenameMakesDueThePassesThatLinkedTheOldName) {
    LinkRecord a, b, c;
    const auto pass = [](const char* address) {
        StoredPass p;
        p.item.Address = address;
        return p;
    };
    PendingNames pending;
    pending.note(pass("one"), {&a, &b, &a});
    pending.note(pass("two"), {&a});
    pending.note(pass("three"), {&c});
    pending.note(pass("none"), {});
    EXPECT_EQ(pending.waiting(), 3u);

    // An answer that keeps the name settles its notes and makes nothing due.
    pending.settle(&b, false);
    EXPECT_FALSE(pending.anyDue());
    // A rename makes each pass that linked the record due once, in the order noted.
    pending.settle(&a, true);
    std::vector<StoredPass> due = pending.takeDue();
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].item.Address, "one");
    EXPECT_EQ(due[1].item.Address, "two");
    EXPECT_FALSE(pending.anyDue());
    EXPECT_EQ(pending.waiting(), 1u);
    // Settled once, a record makes nothing due again.
    pending.settle(&a, true);
    EXPECT_FALSE(pending.anyDue());
    pending.settle(&c, true);
    EXPECT_EQ(pending.takeDue().size(), 1u);
    EXPECT_EQ(pending.waiting(), 0u);
}

}  // namespace
}  // namespace arv
