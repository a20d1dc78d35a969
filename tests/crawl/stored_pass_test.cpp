// Which pass a body gets, from what is known of it: the name, the answer's type, whether it is a
// fresh answer or a stored copy, and what an earlier crawl found the copy to be.
#include "crawl/passes/stored_pass.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

// Each row hands chooseBodyPass a set of facts and expects one of three results: Page, Sheet or
// Store.
TEST(ChooseBodyPass, EachKindOfBodyGetsItsPass) {
    struct Case {
        const char* what;
        // Filled by position in the rows: page by its name, found to be a page by an earlier
        // crawl, called HTML by the server, fresh answer, type, name. A seventh value, given in
        // one row, says an earlier crawl found the copy to be no page.
        BodyFacts facts;
        BodyPass expected;
    };
    // For a fresh answer the type can overrule the name: a .htm sent as image/png is stored, one
    // sent as text/css is a sheet. Case and parameters of the type do not count, and " ; x=y" has
    // nothing before the semicolon, so the name decides as with no type. A .css name wins over
    // application/octet-stream but not over image/png. Kept copies come without a type here, so
    // the name or the earlier finding decides.
    const Case cases[] = {
        {"a fresh page by name that its type says is an image",
         {true, false, false, true, "image/png", "thumb.htm"},
         BodyPass::Store},
        {"a fresh page by name whose type is a document",
         {true, false, false, true, "application/pdf", "file.htm"},
         BodyPass::Store},
        {"a fresh page by name whose type is HTML with parameters",
         {true, false, false, true, "Text/HTML; charset=utf-8", "a.htm"},
         BodyPass::Page},
        {"a fresh page by name whose type is XHTML",
         {true, false, false, true, "application/xhtml+xml", "a.htm"},
         BodyPass::Page},
        {"a fresh page by name without a type", {true, false, false, true, "", "a.htm"}, BodyPass::Page},
        {"a fresh page by name with an empty type",
         {true, false, false, true, " ; x=y", "a.htm"},
         BodyPass::Page},
        {"a fresh page by name that is a sheet by its type",
         {true, false, false, true, "text/css", "style.htm"},
         BodyPass::Sheet},
        {"a kept page by name", {true, false, false, false, "", "a.htm"}, BodyPass::Page},
        {"a kept page by name an earlier crawl found no page",
         {true, false, false, false, "", "thumb.htm", true},
         BodyPass::Store},
        {"a binary by name that the server calls HTML",
         {false, false, true, true, "text/html", "a.png"},
         BodyPass::Page},
        {"a fresh sheet by its type",
         {false, false, false, true, "text/css; charset=utf-8", "style"},
         BodyPass::Sheet},
        {"a fresh .css whose type says nothing",
         {false, false, false, true, "application/octet-stream", "s.css"},
         BodyPass::Sheet},
        {"a fresh .css that its type says is an image",
         {false, false, false, true, "image/png", "s.css"},
         BodyPass::Store},
        {"a fresh image", {false, false, false, true, "image/png", "a.png"}, BodyPass::Store},
        {"a kept copy an earlier crawl found a page",
         {false, true, false, false, "", "a.png"},
         BodyPass::Page},
        {"a kept .css copy", {false, false, false, false, "", "s.css"}, BodyPass::Sheet},
        {"a kept image", {false, false, false, false, "", "a.png"}, BodyPass::Store},
        // A fresh answer is judged by its own type, not by what the stored copy was.
        {"a fresh image whose old copy was a page",
         {false, true, false, true, "image/png", "a.png"},
         BodyPass::Store},
        {"a 304 whose type says HTML", {false, false, true, false, "", "a.png"}, BodyPass::Page},
    };
    // A failed row does not stop the loop, and its text tells which one it was.
    for (const Case& c : cases) EXPECT_EQ(chooseBodyPass(c.facts), c.expected) << c.what;
}

}  // namespace
}  // namespace arv
