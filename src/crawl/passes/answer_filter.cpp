/*
 * Decides from an answer's media type and size whether its body is kept. judgeAnswer asks
 * typeAccepted first and then checks the size; both the answer's type and the patterns pass
 * through mediaTypeOfField, so case, blanks and parameters do not matter.
 */
#include "crawl/passes/answer_filter.h"

#include "support/strings.h"

namespace arv {

std::string mediaTypeOfField(std::string_view contentType) {
    std::string type;
    for (const char c : contentType.substr(0, contentType.find(';'))) {
        if (c == ' ' || c == '\t') continue;
        type.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return type;
}

bool isMediaTypePattern(std::string_view v) {
    if (v == "*") return true;
    const std::size_t slash = v.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == v.size()) return false;
    for (const char c : v)
        if (c <= ' ' || c == ';' || c == ',' || c == 127) return false;
    return v.find('/', slash + 1) == std::string_view::npos;
}

bool mediaTypeMatches(std::string_view pattern, std::string_view mediaType) {
    const std::string wanted = mediaTypeOfField(pattern);
    if (wanted == "*" || wanted == "*/*") return true;
    if (wanted.size() >= 2 && wanted.compare(wanted.size() - 2, 2, "/*") == 0) {
        const std::string_view major = std::string_view(wanted).substr(0, wanted.size() - 1);  // "image/"
        return mediaType.size() > major.size() && equalNoCase(mediaType.substr(0, major.size()), major);
    }
    return equalNoCase(wanted, mediaType);
}

bool typeAccepted(std::string_view contentType, const std::vector<std::string>& accept,
                  const std::vector<std::string>& reject) {
    const std::string type = mediaTypeOfField(contentType);
    if (type.empty()) return true;
    for (const std::string& pattern : reject)
        if (mediaTypeMatches(pattern, type)) return false;
    if (accept.empty()) return true;
    for (const std::string& pattern : accept)
        if (mediaTypeMatches(pattern, type)) return true;
    return false;
}

AnswerVerdict judgeAnswer(const ProjectEntry& entry, std::string_view contentType, std::int64_t declared,
                          std::int64_t received) {
    if (!typeAccepted(contentType, entry.AcceptTypes, entry.RejectTypes)) return AnswerVerdict::TypeRefused;
    // A limit of 0 or less means none, and a size equal to the limit is kept. A declared size of
    // -1 never exceeds it, so received alone decides then, and Keep can turn into TooLarge as
    // bytes arrive.
    if (entry.MaxFileSize > 0 && (declared > entry.MaxFileSize || received > entry.MaxFileSize))
        return AnswerVerdict::TooLarge;
    return AnswerVerdict::Keep;
}

}  // namespace arv
