// The form finder of a login: the forms of an HTML page with what a browser would submit from
// each untouched (hidden inputs such as CSRF tokens, text values, checked checkboxes and radio
// buttons, selected options, textareas, the first named submit button), the one that is the
// login form for the data given, and that form filled and encoded as its method, action (resolved
// against the page and its <base>) and enctype (application/x-www-form-urlencoded or
// multipart/form-data) ask. Pure and Qt-free: it reads bytes through the page tokenizer
// (html/page_tokenizer.h, html/tag_scanner.h) and never fetches. Not here: sending the
// submission (crawl/engine/login_flow.h). Called by the login flow and the command line, which
// reads the user's login data with parseFormData.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arv {

// The most forms a page is read for, and the most fields one form keeps: a page past those
// holds no login worth submitting.
inline constexpr std::size_t FormsMax = 64;
inline constexpr std::size_t FormFieldsMax = 256;

// A name and value as the user gives them, or as a form submits them.
using FormPair = std::pair<std::string, std::string>;

struct FormField {
    std::string Name;
    std::string Value;
    std::string Type;       // lower case: "text", "password", "hidden", "select", "textarea" ...
    bool Submitted = true;  // false for an unchecked checkbox or radio button: named, not sent
};

enum class FormEncoding { UrlEncoded, Multipart };

struct HtmlForm {
    bool Post = false;   // method="post" (any case); every other method is GET
    std::string Action;  // resolved against the page's base; the page's address when absent
    FormEncoding Encoding = FormEncoding::UrlEncoded;
    std::vector<FormField> Fields;  // in document order
    bool HasPassword = false;
};

// Every form of the page (at most FormsMax), the page being at pageAddress. A form nested in
// another is read as part of the outer one, as browsers do.
[[nodiscard]] std::vector<HtmlForm> findForms(std::string_view page, std::string_view pageAddress);

// The login form among forms for the data given: the one naming the most of the given fields,
// a form with a password field first among equals, the earlier first among those. Nullopt when
// no form has a password field or names any given field.
[[nodiscard]] std::optional<std::size_t> pickLoginForm(const std::vector<HtmlForm>& forms,
                                                       const std::vector<FormPair>& given);

// Whether forms hold a login form for the given data again: one with a password field that names
// every given field (the answer to a failed login).
[[nodiscard]] bool holdsLoginForm(const std::vector<HtmlForm>& forms, const std::vector<FormPair>& given);

// What submitting a form sends.
struct FormSubmission {
    bool Post = false;
    std::string Address;      // the action; for GET with the data as its query
    std::string ContentType;  // POST: the body's type (with the multipart boundary)
    std::string Body;         // POST: the encoded data
};

// The form's pairs with the given values in place (a given name the form lacks is added at the
// end; an unchecked box that is given is sent with the given value), then encoded.
[[nodiscard]] FormSubmission fillForm(const HtmlForm& form, const std::vector<FormPair>& given);

// The pairs as application/x-www-form-urlencoded text ("a=1&b=x+y").
[[nodiscard]] std::string encodeFormUrl(const std::vector<FormPair>& pairs);
// The pairs as a multipart/form-data body with the boundary, which the caller chose so that it
// appears in no name or value.
[[nodiscard]] std::string encodeFormMultipart(const std::vector<FormPair>& pairs, std::string_view boundary);

// "user=alice&pass=x%26y" read back into its pairs: "+" is a blank and %XX a byte, as the form
// encoding writes them. Nullopt when a part has no name.
[[nodiscard]] std::optional<std::vector<FormPair>> parseFormData(std::string_view data);

}  // namespace arv
