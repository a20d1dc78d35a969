// The file name a Content-Disposition field offers, and that name made a file of its own.
#include "http/content_disposition.h"

#include <gtest/gtest.h>

#include <string>

namespace arv {
namespace {

TEST(ContentDisposition, TheOfferedNameInEachForm) {
    struct Case {
        const char* field;
        std::string name;
    };
    const Case cases[] = {
        {"attachment; filename=\"report.pdf\"", "report.pdf"},
        {"inline; filename=report.pdf", "report.pdf"},
        {"attachment;filename=report.pdf;size=3", "report.pdf"},
        {"ATTACHMENT; FileName = \"a b.pdf\" ; x=y", "a b.pdf"},
        {"attachment; filename=\"q\\\"uote\\\\.txt\"", "q\"uote\\.txt"},
        {"attachment; filename=\"semi;colon.txt\"", "semi;colon.txt"},
        // The extended form wins, wherever it stands.
        {"attachment; filename=\"plain.pdf\"; filename*=UTF-8''%E2%82%AC%20rates.pdf",
         "\xE2\x82\xAC rates.pdf"},
        {"attachment; filename*=utf-8'en'caf%C3%A9.pdf; filename=cafe.pdf", "caf\xC3\xA9.pdf"},
        {"attachment; filename*=iso-8859-1''caf%E9.pdf", "caf\xC3\xA9.pdf"},
        // An extended form that cannot be read leaves the plain one.
        {"attachment; filename*=UTF-8''caf%E9.pdf; filename=cafe.pdf", "cafe.pdf"},
        {"attachment; filename*=koi8-r''x.pdf; filename=cafe.pdf", "cafe.pdf"},
        {"attachment; filename*=UTF-8''bad%4; filename=cafe.pdf", "cafe.pdf"},
        {"attachment; filename*=no-quotes.pdf; filename=cafe.pdf", "cafe.pdf"},
        // A raw name that is not UTF-8 is read as ISO-8859-1; one that is stays.
        {"attachment; filename=\"caf\xE9.pdf\"", "caf\xC3\xA9.pdf"},
        {"attachment; filename=\"caf\xC3\xA9.pdf\"", "caf\xC3\xA9.pdf"},
        // The first of two counts.
        {"attachment; filename=one.pdf; filename=two.pdf", "one.pdf"},
        // None offered.
        {"attachment", ""},
        {"inline; name=x.pdf", ""},
        {"attachment; filename=", ""},
        {"attachment; filename=\"\"", ""},
        {"", ""},
        {"attachment; filename", ""},
        {"attachment; filename=\"open", "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(dispositionFileName(c.field), c.name);
    }
}

TEST(ContentDisposition, AnOfferedNameBecomesOneSafeFileName) {
    struct Case {
        std::string offered;
        std::string clean;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\report.pdf", "report.pdf"},
        {"dir/", ""},
        {".htaccess", "htaccess"},
        {"...hidden.txt", "hidden.txt"},
        {" . spaced .pdf. ", "spaced .pdf"},
        {"a\tb\nc\x7F"
         "d.pdf",
         "abcd.pdf"},
        {"c1\xC2\x85x.pdf", "c1x.pdf"},
        {"what?*:<>|\"#%.pdf", "what_________.pdf"},
        {"caf\xE9.pdf", "caf\xC3\xA9.pdf"},
        {"\xE2\x82\xAC.pdf", "\xE2\x82\xAC.pdf"},
        {"...", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        EXPECT_EQ(cleanOfferedFileName(c.offered, 100), c.clean);
    }
    // A long name is cut in its stem, never inside a character, and keeps its extension.
    std::string euros;
    for (int i = 0; i < 10; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(cleanOfferedFileName(euros + ".pdf", 12), "\xE2\x82\xAC\xE2\x82\xAC.pdf");
    EXPECT_EQ(cleanOfferedFileName(std::string(300, 'n') + ".tar.gz", 20), std::string(17, 'n') + ".gz");
    EXPECT_LE(cleanOfferedFileName("x." + std::string(50, 'e'), 20).size(), 20u);
}

}  // namespace
}  // namespace arv
