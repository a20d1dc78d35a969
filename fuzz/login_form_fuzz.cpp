// libFuzzer target: the login form finder over arbitrary pages. The first byte chooses the login
// data given; every form it finds keeps to the form and field limits, the chosen form is one of
// them, a GET submission carries no body and a POST names its type, and login data encoded and
// read back gives the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "html/login_form.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

const std::vector<arv::FormPair> Givens[] = {
    {{"user", "alice"}, {"pass", "s3cret"}},
    {{"login", "a b&c"}, {"password", "x=y"}, {"remember", "1"}},
    {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<arv::FormPair>& given = Givens[data[0] % 3];
    const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<arv::HtmlForm> forms = arv::findForms(page, "http://site.test/a/login?x=1");
    require(forms.size() <= arv::FormsMax);
    for (const arv::HtmlForm& form : forms) {
        require(form.Fields.size() <= arv::FormFieldsMax);
        for (const arv::FormField& field : form.Fields) require(!field.Name.empty());
    }
    if (const std::optional<std::size_t> chosen = arv::pickLoginForm(forms, given)) {
        require(*chosen < forms.size());
        const arv::FormSubmission submission = arv::fillForm(forms[*chosen], given);
        require(submission.Post == forms[*chosen].Post);
        require(submission.Post ? !submission.ContentType.empty() : submission.Body.empty());
        if (!submission.Post || forms[*chosen].Encoding == arv::FormEncoding::UrlEncoded) {
            const std::string_view encoded =
                submission.Post
                    ? std::string_view(submission.Body)
                    : std::string_view(submission.Address).substr(submission.Address.find('?') + 1);
            const std::optional<std::vector<arv::FormPair>> back = arv::parseFormData(encoded);
            require(back.has_value());
            for (const arv::FormPair& pair : given) {
                bool found = false;
                for (const arv::FormPair& sent : *back) found = found || sent == pair;
                require(found);
            }
        }
    }
    return 0;
}
