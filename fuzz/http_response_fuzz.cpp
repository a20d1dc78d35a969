// libFuzzer target: the questions the fetch asks of a response header: where it ends, its status
// code and the value of named fields, at the fetch's own buffer sizes and at the smallest ones.
// The first byte picks one more field name from the header itself, so that odd names (blanks,
// colons, case) are asked for too. The declared length is read strictly: a length is reported only
// when the first field reads as it, and an answer whose length cannot be read is always refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/answer.h"
#include "http/content_length.h"
#include "http/response.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view Names[] = {"Location",
                                      "Content-Type",
                                      "Content-Length",
                                      "Last-Modified",
                                      "WWW-Authenticate",
                                      "Transfer-Encoding",
                                      "",
                                      ":"};
constexpr int Capacities[] = {1, 2, 16, 256, arv::FieldValueMax + 1};

void ask(std::string_view header, std::string_view name) {
    for (int capacity : Capacities) {
        std::string value = "unchanged";
        if (arv::findHeaderField(value, capacity, name, header))
            require(static_cast<int>(value.size()) <= std::max(capacity - 1, 0));
    }
}

// The first element of the first Content-Length field, leading zeros and blanks dropped.
std::string firstLengthDigits(std::string_view value) {
    value = value.substr(0, value.find(','));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '0'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return std::string(value);
}

void askLength(std::string_view header) {
    const arv::DeclaredLength declared = arv::readContentLength(header);
    std::string first;
    const bool given = arv::findHeaderField(first, arv::FieldValueMax + 1, "Content-Length", header);
    require((declared.State == arv::LengthState::Absent) == !given);
    if (declared.State == arv::LengthState::Valid) {
        require(declared.Length >= 0);
        const std::string digits = firstLengthDigits(first);
        require(digits == (declared.Length == 0 ? std::string() : std::to_string(declared.Length)));
    } else {
        require(declared.Length == 0);
    }
    arv::AnswerContext context;
    context.WorkingAddress = "http://fuzz.test/a.tar.gz";
    context.Http11 = true;
    context.HasConnection = true;
    context.RedirectLimit = 20;
    const arv::AnswerDecision answer = arv::decideAnswer(header, context);
    if (!answer.LengthWords.empty()) {
        require(answer.Action == arv::AnswerAction::Refuse && !answer.KeepAlive);
        require(declared.State == arv::LengthState::Unreadable ||
                declared.State == arv::LengthState::Conflicting);
    }
    if (answer.Framing == arv::BodyFraming::Length)
        require(declared.State == arv::LengthState::Valid &&
                answer.Length == static_cast<std::uint64_t>(declared.Length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);
    int end = arv::findHeaderEnd(text, length);
    require(end >= 0 && end <= length);
    if (end > 0) {
        std::string_view head(text, static_cast<std::size_t>(end));
        require(head.ends_with("\r\n\r\n") || head.ends_with("\n\n") || head.ends_with("\r\r"));
    }
    // A header is asked about as the fetch keeps it: up to its end, or everything when no blank
    // line arrived.
    std::string_view header(text, end > 0 ? static_cast<std::size_t>(end) : size);
    // At most three characters read as atoi reads them.
    int status = arv::parseStatusCode(header);
    require(status >= -99 && status <= 999);
    for (std::string_view name : Names) ask(header, name);
    askLength(header);
    if (size > 1) {
        std::string_view rest(text + 1, size - 1);
        std::size_t from = data[0] % (size - 1);
        std::size_t colon = rest.find(':', from);
        if (colon != std::string_view::npos) ask(header, rest.substr(from, colon - from));
    }
    return 0;
}
