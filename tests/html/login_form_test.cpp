#include "html/login_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

constexpr std::string_view Page = "http://site.test/account/login.php?next=%2F";

struct SubmissionCase {
    const char* name;
    std::string html;
    std::string data;  // the user's login data
    bool post;
    std::string address;
    std::string contentType;
    std::string body;
};

class FormSubmissionTest : public ::testing::TestWithParam<SubmissionCase> {};

TEST_P(FormSubmissionTest, SubmitsWhatABrowserWould) {
    const SubmissionCase& c = GetParam();
    const std::vector<HtmlForm> forms = findForms(c.html, Page);
    const std::vector<FormPair> given = *parseFormData(c.data);
    const std::optional<std::size_t> chosen = pickLoginForm(forms, given);
    ASSERT_TRUE(chosen.has_value());
    const FormSubmission submission = fillForm(forms[*chosen], given);
    EXPECT_EQ(submission.Post, c.post);
    EXPECT_EQ(submission.Address, c.address);
    EXPECT_EQ(submission.ContentType, c.contentType);
    EXPECT_EQ(submission.Body, c.body);
}

const std::string Multipart =
    "------ArvenstowFormBoundary0\r\nContent-Disposition: form-data; name=\"csrf\"\r\n\r\nT0k\r\n"
    "------ArvenstowFormBoundary0\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nalice\r\n"
    "------ArvenstowFormBoundary0\r\nContent-Disposition: form-data; name=\"pass\"\r\n\r\ns3 cret\r\n"
    "------ArvenstowFormBoundary0--\r\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, FormSubmissionTest,
    ::testing::Values(
        SubmissionCase{"PasswordFormAmongOthers",
                       "<form action=/search><input name=q value=x></form>"
                       "<FORM METHOD=POST ACTION='/session?a=1&amp;b=2'>"
                       "<input type=hidden name=csrf value=\"a&amp;b\"><input name=user value=guest>"
                       "<input type=password name=pass><input type=submit name=go value='Log in'>"
                       "<input type=submit name=other value=Other></FORM>",
                       "user=alice&pass=p%26w+d", true, "http://site.test/session?a=1&b=2",
                       "application/x-www-form-urlencoded", "csrf=a%26b&user=alice&pass=p%26w+d&go=Log+in"},
        SubmissionCase{
            "FieldNamesChooseTheForm",
            "<form method=post action=a><input type=password name=pin></form>"
            "<form method=post action=b><input name=login><input type=password name=secret></form>",
            "login=alice&secret=x", true, "http://site.test/account/b", "application/x-www-form-urlencoded",
            "login=alice&secret=x"},
        SubmissionCase{"GetFormReplacesTheQuery",
                       "<form action='/in?old=1#top'><input type=password name=pass></form>", "pass=x y",
                       false, "http://site.test/in?pass=x+y", "", ""},
        SubmissionCase{
            "MultipartPost",
            "<form method=post enctype=MULTIPART/FORM-DATA>"
            "<input type=hidden name=csrf value=T0k><input name=user><input type=password name=pass>",
            "user=alice&pass=s3+cret", true, std::string(Page),
            "multipart/form-data; boundary=----ArvenstowFormBoundary0", Multipart},
        SubmissionCase{"BaseHrefResolvesTheAction",
                       "<base href='http://other.test/dir/'><form method=post action=check>"
                       "<input type=password name=pass></form>",
                       "pass=x", true, "http://other.test/dir/check", "application/x-www-form-urlencoded",
                       "pass=x"},
        SubmissionCase{"DefaultsOfSelectsCheckboxesAndTextareas",
                       "<form method=post action=/s><input type=password name=pass>"
                       "<input type=checkbox name=remember checked><input type=checkbox name=spam value=1>"
                       "<input type=radio name=r value=a><input type=radio name=r value=b checked=checked>"
                       "<select name=lang><option value=en>English<option value=fr selected>French</select>"
                       "<select name=zone><option>  UTC </option><option>CET</option></select>"
                       "<select name=tags multiple><option selected>a<option>b<option selected>c</select>"
                       "<select name=none multiple><option>z</select>"
                       "<textarea name=note>a &lt; b</textarea>"
                       "<input name=off disabled value=1><input type=button name=b value=1>"
                       "<!-- <input name=commented value=1> --><input name=after value=2>",
                       "pass=x", true, "http://site.test/s", "application/x-www-form-urlencoded",
                       "pass=x&remember=on&r=b&lang=fr&zone=UTC&tags=a&tags=c&note=a+%3C+b&after=2"},
        SubmissionCase{"GivenUncheckedBoxAndUnknownNameAreSent",
                       "<form method=post action=/s><input type=password name=pass>"
                       "<input type=checkbox name=stay value=yes></form>",
                       "stay=yes&pass=x&extra=1", true, "http://site.test/s",
                       "application/x-www-form-urlencoded", "pass=x&stay=yes&extra=1"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(LoginFormTest, NoLoginFormIsFound) {
    const std::vector<FormPair> given = *parseFormData("user=a&pass=b");
    EXPECT_FALSE(pickLoginForm(findForms("<p>no form</p>", Page), given));
    EXPECT_FALSE(pickLoginForm(findForms("<form><input name=q></form>", Page), given));
    // A commented-out form is no form.
    EXPECT_TRUE(findForms("<!-- <form><input type=password name=pass></form> -->", Page).empty());
}

TEST(LoginFormTest, TheSameLoginFormAgainMeansAFailedLogin) {
    const std::vector<FormPair> given = *parseFormData("user=a&pass=b");
    const std::string again = "<form method=post><input name=user><input type=password name=pass></form>";
    EXPECT_TRUE(holdsLoginForm(findForms(again, Page), given));
    EXPECT_FALSE(holdsLoginForm(findForms("<form><input name=q></form><a href=/logout>", Page), given));
    EXPECT_FALSE(holdsLoginForm(findForms("<form><input name=user><input name=pass></form>", Page), given));
}

TEST(LoginFormTest, ParsesLoginData) {
    EXPECT_EQ(*parseFormData("user=alice&pass=a%3Db+c&&empty="),
              (std::vector<FormPair>{{"user", "alice"}, {"pass", "a=b c"}, {"empty", ""}}));
    EXPECT_FALSE(parseFormData("=x").has_value());
    EXPECT_TRUE(parseFormData("")->empty());
}

TEST(LoginFormTest, MultipartBoundaryAvoidsTheData) {
    HtmlForm form;
    form.Post = true;
    form.Encoding = FormEncoding::Multipart;
    form.Action = "http://site.test/";
    const FormSubmission submission = fillForm(form, {{"a", "----ArvenstowFormBoundary0"}});
    EXPECT_EQ(submission.ContentType, "multipart/form-data; boundary=----ArvenstowFormBoundary1");
    EXPECT_EQ(encodeFormMultipart({{"a\"b\r\n", "v"}}, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"a%22b%0D%0A\"\r\n\r\nv\r\n--B--\r\n");
}

}  // namespace
}  // namespace arv
