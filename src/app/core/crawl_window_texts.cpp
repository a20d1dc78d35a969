#include "app/core/crawl_window_texts.h"

#include "crawl/reports/crawl_front_end.h"
#include "platform/text_table.h"

namespace arv {

std::int64_t RemainingEstimate::update(const CrawlDisplay& display) {
    if (display.totalQueued != known_) {
        known_ = display.totalQueued;
        since_ = display.elapsedMs;
        return -1;
    }
    if (display.remainingMs < 0 || display.elapsedMs - since_ < StableMs) return -1;
    return display.remainingMs;
}

std::vector<std::string> failureNextSteps(const std::vector<std::string>& reasons) {
    struct Step {
        TextId match;  // the failure's words, as the crawl writes them
        TextId step;
    };
    // The transport's words for a certificate it refused start so (net/tls_connection.cpp).
    static constexpr std::string_view CertificateWords = "certificate";
    const Step steps[] = {{TextFailureRefused, TextNextStepRefused},
                          {TextFailureNameNotFound, TextNextStepNameNotFound}};
    std::vector<std::string> out;
    bool certificate = false;
    for (const std::string& reason : reasons)
        certificate = certificate || reason.find(CertificateWords) != std::string::npos;
    if (certificate) out.push_back(text(TextNextStepCertificate));
    for (const Step& step : steps) {
        for (const std::string& reason : reasons) {
            if (reason.find(text(step.match)) != std::string::npos) {
                out.push_back(text(step.step));
                break;
            }
        }
    }
    return out;
}

std::string wrapAtBlanks(std::string_view text, int maxWidth,
                         const std::function<int(std::string_view)>& width) {
    std::string out;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t blank = text.find(' ', at);
        const std::string_view word =
            text.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at);
        at = blank == std::string_view::npos ? text.size() : blank + 1;
        if (word.empty()) continue;
        const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (!line.empty() && width(joined) > maxWidth) {
            out += line + "\n";
            line = std::string(word);
        } else {
            line = joined;
        }
    }
    return out + line;
}

}  // namespace arv
