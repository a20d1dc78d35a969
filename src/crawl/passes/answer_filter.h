// Whether an answer's body is stored at all, decided from what the answer says of itself before
// its body is kept: its size (Content-Length, or the bytes so far when it gives none) against the
// entry's MaxFileSize, and its Content-Type against the entry's AcceptTypes and RejectTypes.
// A refused answer is abandoned and logged as skipped; nothing of it is left under its name.
// Called by the connection slot while the fetch runs and once more when it is done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/project.h"

namespace arv {

enum class AnswerVerdict {
    Keep,
    TooLarge,     // larger than the entry's MaxFileSize
    TypeRefused,  // a media type the entry does not store
};

// The media type of a Content-Type value: its part before any ';', without blanks, lower case.
[[nodiscard]] std::string mediaTypeOfField(std::string_view contentType);

// Whether a media type matches a pattern: "text/html" exactly, "image/*" any subtype, "*/*" or
// "*" anything (ASCII case ignored; parameters of the type are not looked at).
[[nodiscard]] bool mediaTypeMatches(std::string_view pattern, std::string_view mediaType);

// Whether a pattern is one mediaTypeMatches reads as the user meant it: type/subtype, type/*, or
// * alone, without blanks or parameters. The front ends refuse any other before they keep it.
[[nodiscard]] bool isMediaTypePattern(std::string_view pattern);

// What the answer's type says: refused when a reject pattern matches it, or when there are accept
// patterns and none matches. An answer without a Content-Type is kept: nothing says what it is.
[[nodiscard]] bool typeAccepted(std::string_view contentType, const std::vector<std::string>& accept,
                                const std::vector<std::string>& reject);

// The whole decision: size (declared: the Content-Length, -1 for none; received: the body's bytes
// so far) and type.
[[nodiscard]] AnswerVerdict judgeAnswer(const ProjectEntry& entry, std::string_view contentType,
                                        std::int64_t declared, std::int64_t received);

}  // namespace arv
