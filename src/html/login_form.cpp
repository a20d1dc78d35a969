#include "html/login_form.h"

#include <algorithm>

#include "html/character_references.h"
#include "html/page_tokenizer.h"
#include "html/tag_scanner.h"
#include "support/strings.h"
#include "url/resolve.h"

namespace arv {

namespace {

// A value read from the page, with its character references decoded as a browser does.
std::string pageValue(std::string_view raw) {
    if (!mayHoldCharacterReference(raw)) return std::string(raw);
    std::string out;
    decodeCharacterReferences(raw, out);
    return out;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = foldLower(c);
    return out;
}

// A boolean attribute ("checked", "selected", "disabled", "multiple") counts however it is
// written: bare, or with any value.
bool hasAttribute(std::string_view attributes, std::string_view name) {
    if (findAttributeValue(attributes, name)) return true;
    TokenizedText tokens;
    tokenizeAttributes(attributes, tokens);
    bool afterEquals = false;
    for (const TokenizedText::Token& token : tokens.tokens) {
        const AttributeTokenKind kind = token.token.kind;
        if (kind == AttributeTokenKind::Blanks) continue;
        if (kind == AttributeTokenKind::Equals) {
            afterEquals = true;
            continue;
        }
        if (!afterEquals && kind == AttributeTokenKind::Word && equalLettersNoCase(token.token.text, name))
            return true;
        afterEquals = false;
    }
    return false;
}

std::string attribute(std::string_view attributes, std::string_view name) {
    const std::optional<std::string_view> value = findAttributeValue(attributes, name);
    return value ? pageValue(*value) : std::string();
}

// Reads the forms as the tokenizer hands the page over.
class FormReader {
public:
    explicit FormReader(std::string_view pageAddress) : pageAddress_(pageAddress) {}

    // Always: a comment opener is told only while text is wanted, and a form in a comment is none.
    bool wantsText() const { return true; }
    bool wantsTag(std::string_view) const { return true; }
    void onTagOpen() {}
    void onTagPiece(std::string_view) {}
    void onRawText(std::string_view) {}
    void onVerbatim(std::string_view) {}
    void onCommentOpen() {
        inComment_ = true;
        commentTail_.clear();
    }
    void onText(std::string_view piece) {
        if (inComment_) {
            // A form left in a comment is no form: the comment ends at its "-->".
            commentTail_.append(piece);
            if (commentTail_.find("-->") != std::string::npos) inComment_ = false;
            if (commentTail_.size() > 2) commentTail_.erase(0, commentTail_.size() - 2);
            return;
        }
        if (inText_ != TextOf::None && text_.size() < MaxAttributeValue)
            text_.append(piece.substr(0, MaxAttributeValue - text_.size()));
    }
    void onTag(std::string_view tag);
    void finish() { endForm(); }

    std::vector<HtmlForm> forms;

private:
    enum class TextOf { None, Textarea, Option };

    struct Option {
        std::string Value;
        bool HasValue = false;
        bool Selected = false;
        bool Disabled = false;
    };

    void startForm(std::string_view attributes);
    void endForm();
    void addField(FormField field) {
        if (!form_ || form_->Fields.size() >= FormFieldsMax || field.Name.empty()) return;
        if (field.Type == "password") form_->HasPassword = true;
        form_->Fields.push_back(std::move(field));
    }
    void input(std::string_view attributes);
    void button(std::string_view attributes);
    void endText();
    void endOption();
    void endSelect();

    std::string_view pageAddress_;
    std::string base_;  // the page's <base href>, as written
    std::optional<HtmlForm> form_;
    bool submitterTaken_ = false;
    bool inComment_ = false;
    std::string commentTail_;
    TextOf inText_ = TextOf::None;
    std::string text_;
    std::string textareaName_;
    bool textareaDisabled_ = false;
    bool inSelect_ = false;
    std::string selectName_;
    bool selectMultiple_ = false;
    bool selectDisabled_ = false;
    std::vector<Option> options_;
    std::optional<Option> option_;
};

void FormReader::onTag(std::string_view tag) {
    if (inComment_) {
        if (tag.size() >= 2 && tag.substr(tag.size() - 2) == "--") inComment_ = false;
        return;
    }
    const TagName read = readTagName(tag);
    const std::string_view name = read.name;
    const std::string_view attributes = tag.substr(std::min(read.position, tag.size()));
    const bool closing = !name.empty() && name.front() == '/';
    const std::string_view bare = closing ? name.substr(1) : name;
    if (equalLettersNoCase(bare, "BASE") && !closing) {
        if (base_.empty()) base_ = attribute(attributes, "href");
        return;
    }
    if (equalLettersNoCase(bare, "FORM")) {
        if (closing)
            endForm();
        else if (!form_)
            startForm(attributes);
        return;
    }
    if (!form_) return;
    if (equalLettersNoCase(bare, "OPTION") || equalLettersNoCase(bare, "OPTGROUP")) {
        endOption();
        if (!closing && inSelect_ && equalLettersNoCase(bare, "OPTION")) {
            Option option;
            option.HasValue = findAttributeValue(attributes, "value").has_value();
            option.Value = attribute(attributes, "value");
            option.Selected = hasAttribute(attributes, "selected");
            option.Disabled = hasAttribute(attributes, "disabled");
            option_ = std::move(option);
            inText_ = TextOf::Option;
            text_.clear();
        }
        return;
    }
    if (equalLettersNoCase(bare, "SELECT")) {
        endSelect();
        if (!closing) {
            inSelect_ = true;
            selectName_ = attribute(attributes, "name");
            selectMultiple_ = hasAttribute(attributes, "multiple");
            selectDisabled_ = hasAttribute(attributes, "disabled");
        }
        return;
    }
    if (equalLettersNoCase(bare, "TEXTAREA")) {
        endText();
        if (!closing) {
            textareaName_ = attribute(attributes, "name");
            textareaDisabled_ = hasAttribute(attributes, "disabled");
            inText_ = TextOf::Textarea;
            text_.clear();
        }
        return;
    }
    if (closing) return;
    if (equalLettersNoCase(bare, "INPUT"))
        input(attributes);
    else if (equalLettersNoCase(bare, "BUTTON"))
        button(attributes);
}

void FormReader::startForm(std::string_view attributes) {
    HtmlForm form;
    form.Post = equalNoCase(trimBlanks(TrimMode::Both, attribute(attributes, "method")), "post");
    form.Encoding =
        equalNoCase(trimBlanks(TrimMode::Both, attribute(attributes, "enctype")), "multipart/form-data")
            ? FormEncoding::Multipart
            : FormEncoding::UrlEncoded;
    const std::string action = trimBlanks(TrimMode::Both, attribute(attributes, "action"));
    // A form without an action submits to the page itself, whatever its base says.
    if (action.empty())
        form.Action.assign(pageAddress_.substr(0, pageAddress_.find('#')));
    else
        resolveLink(action, base_, pageAddress_, form.Action);
    form_ = std::move(form);
    submitterTaken_ = false;
}

void FormReader::endForm() {
    endText();
    endSelect();
    if (!form_) return;
    if (forms.size() < FormsMax) forms.push_back(std::move(*form_));
    form_.reset();
}

void FormReader::input(std::string_view attributes) {
    if (hasAttribute(attributes, "disabled")) return;
    FormField field;
    field.Name = attribute(attributes, "name");
    field.Type = lowerCase(trimBlanks(TrimMode::Both, attribute(attributes, "type")));
    if (field.Type.empty()) field.Type = "text";
    field.Value = attribute(attributes, "value");
    if (field.Type == "submit") {
        // The form is sent as by its first submit button; the others are not pressed.
        if (submitterTaken_) return;
        submitterTaken_ = true;
    } else if (field.Type == "image" || field.Type == "button" || field.Type == "reset" ||
               field.Type == "file") {
        return;
    } else if (field.Type == "checkbox" || field.Type == "radio") {
        if (!findAttributeValue(attributes, "value")) field.Value = "on";
        field.Submitted = hasAttribute(attributes, "checked");
    }
    addField(std::move(field));
}

void FormReader::button(std::string_view attributes) {
    const std::string type = lowerCase(trimBlanks(TrimMode::Both, attribute(attributes, "type")));
    if (!(type.empty() || type == "submit") || hasAttribute(attributes, "disabled")) return;
    if (submitterTaken_) return;
    submitterTaken_ = true;
    addField(FormField{attribute(attributes, "name"), attribute(attributes, "value"), "submit", true});
}

void FormReader::endText() {
    if (inText_ != TextOf::Textarea) return;
    inText_ = TextOf::None;
    if (!textareaDisabled_) addField(FormField{textareaName_, pageValue(text_), "textarea", true});
    text_.clear();
}

void FormReader::endOption() {
    if (!option_) return;
    Option option = std::move(*option_);
    option_.reset();
    inText_ = TextOf::None;
    // An option without a value submits its text, blanks around it trimmed.
    if (!option.HasValue) option.Value = trimBlanks(TrimMode::Both, pageValue(text_));
    text_.clear();
    options_.push_back(std::move(option));
}

void FormReader::endSelect() {
    endOption();
    if (!inSelect_) return;
    inSelect_ = false;
    if (!selectDisabled_) {
        const Option* single = nullptr;
        for (const Option& option : options_) {
            if (!option.Selected || option.Disabled) continue;
            if (selectMultiple_)
                addField(FormField{selectName_, option.Value, "select", true});
            else
                single = &option;  // several marked selected: the last one counts, as in browsers
        }
        // A single choice with none marked shows, and submits, its first option.
        if (!single && !selectMultiple_) {
            const auto first = std::find_if(options_.begin(), options_.end(),
                                            [](const Option& option) { return !option.Disabled; });
            if (first != options_.end()) single = &*first;
        }
        if (single) addField(FormField{selectName_, single->Value, "select", true});
    }
    options_.clear();
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

void appendFormEscaped(std::string& out, std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 15]);
        }
    }
}

// A name in a part's header: its quote and line breaks written as a browser writes them.
void appendPartName(std::string& out, std::string_view name) {
    for (const char c : name) {
        if (c == '"')
            out.append("%22");
        else if (c == '\r')
            out.append("%0D");
        else if (c == '\n')
            out.append("%0A");
        else
            out.push_back(c);
    }
}

std::string formDecoded(std::string_view text) {
    std::string plus(text);
    replaceChar(plus, '+', ' ');
    return percentDecoded(plus);
}

std::size_t matchCount(const HtmlForm& form, const std::vector<FormPair>& given) {
    std::size_t count = 0;
    for (const FormPair& pair : given) {
        const bool named = std::any_of(form.Fields.begin(), form.Fields.end(),
                                       [&](const FormField& field) { return field.Name == pair.first; });
        if (named) ++count;
    }
    return count;
}

// A boundary that no name or value holds: a fixed stem and a counter.
std::string chooseBoundary(const std::vector<FormPair>& pairs) {
    for (unsigned n = 0;; ++n) {
        const std::string boundary = "----ArvenstowFormBoundary" + std::to_string(n);
        const bool clashes = std::any_of(pairs.begin(), pairs.end(), [&](const FormPair& pair) {
            return pair.first.find(boundary) != std::string::npos ||
                   pair.second.find(boundary) != std::string::npos;
        });
        if (!clashes) return boundary;
    }
}

}  // namespace

std::vector<HtmlForm> findForms(std::string_view page, std::string_view pageAddress) {
    FormReader reader(pageAddress);
    PageTokenizer<FormReader> tokenizer(reader);
    tokenizer.feed(page);
    tokenizer.finish();
    reader.finish();
    return std::move(reader.forms);
}

std::optional<std::size_t> pickLoginForm(const std::vector<HtmlForm>& forms,
                                         const std::vector<FormPair>& given) {
    std::optional<std::size_t> best;
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const std::size_t count = matchCount(forms[i], given);
        if (count == 0 && !forms[i].HasPassword) continue;
        if (!best || count > bestCount ||
            (count == bestCount && forms[i].HasPassword && !forms[*best].HasPassword)) {
            best = i;
            bestCount = count;
        }
    }
    return best;
}

bool holdsLoginForm(const std::vector<HtmlForm>& forms, const std::vector<FormPair>& given) {
    return std::any_of(forms.begin(), forms.end(), [&](const HtmlForm& form) {
        return form.HasPassword && matchCount(form, given) == given.size();
    });
}

FormSubmission fillForm(const HtmlForm& form, const std::vector<FormPair>& given) {
    std::vector<FormPair> pairs;
    std::vector<bool> used(given.size(), false);
    for (const FormField& field : form.Fields) {
        std::optional<std::size_t> match;
        for (std::size_t i = 0; i < given.size() && !match; ++i)
            if (!used[i] && given[i].first == field.Name) match = i;
        if (match) {
            used[*match] = true;
            pairs.emplace_back(field.Name, given[*match].second);
        } else if (field.Submitted) {
            pairs.emplace_back(field.Name, field.Value);
        }
    }
    for (std::size_t i = 0; i < given.size(); ++i)
        if (!used[i]) pairs.push_back(given[i]);

    FormSubmission submission;
    submission.Post = form.Post;
    if (!form.Post) {
        // The data replaces the action's query; its fragment goes.
        const std::string_view action(form.Action);
        submission.Address.assign(action.substr(0, std::min(action.find('?'), action.find('#'))));
        submission.Address.append("?").append(encodeFormUrl(pairs));
    } else if (form.Encoding == FormEncoding::Multipart) {
        const std::string boundary = chooseBoundary(pairs);
        submission.Address = form.Action.substr(0, form.Action.find('#'));
        submission.ContentType = "multipart/form-data; boundary=" + boundary;
        submission.Body = encodeFormMultipart(pairs, boundary);
    } else {
        submission.Address = form.Action.substr(0, form.Action.find('#'));
        submission.ContentType = "application/x-www-form-urlencoded";
        submission.Body = encodeFormUrl(pairs);
    }
    return submission;
}

std::string encodeFormUrl(const std::vector<FormPair>& pairs) {
    std::string out;
    for (const FormPair& pair : pairs) {
        if (!out.empty()) out.push_back('&');
        appendFormEscaped(out, pair.first);
        out.push_back('=');
        appendFormEscaped(out, pair.second);
    }
    return out;
}

std::string encodeFormMultipart(const std::vector<FormPair>& pairs, std::string_view boundary) {
    std::string out;
    for (const FormPair& pair : pairs) {
        out.append("--").append(boundary).append("\r\n");
        out.append("Content-Disposition: form-data; name=\"");
        appendPartName(out, pair.first);
        out.append("\"\r\n\r\n").append(pair.second).append("\r\n");
    }
    out.append("--").append(boundary).append("--\r\n");
    return out;
}

std::optional<std::vector<FormPair>> parseFormData(std::string_view data) {
    std::vector<FormPair> pairs;
    std::size_t at = 0;
    while (at <= data.size()) {
        const std::size_t end = std::min(data.find('&', at), data.size());
        const std::string_view part = data.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        const std::size_t equals = part.find('=');
        const std::string name = formDecoded(part.substr(0, equals));
        if (name.empty()) return std::nullopt;
        pairs.emplace_back(
            name, equals == std::string_view::npos ? std::string() : formDecoded(part.substr(equals + 1)));
    }
    return pairs;
}

}  // namespace arv
