// The length an answer declares in its Content-Length fields, read strictly: each field, and each
// element of a comma-separated value, must be decimal digits only, within 63 bits, and all of them
// the same number. Two equal fields, or "80, 80", declare 80; anything else given ("12abc", "-5",
// "+80", a length past 63 bits, "80, 5", two fields that differ, an empty value) cannot be read,
// and an answer framed by it is no answer: where its body ends is unknown, so the next answer on
// the connection could be read as this one's body.
// Not here: what the framing then is (http/answer.cpp). Called by the answer's decision.
#pragma once

#include <cstdint>
#include <string_view>

namespace arv {

enum class LengthState {
    Absent,       // no Content-Length field
    Valid,        // one length, possibly repeated
    Unreadable,   // a value that is not a length
    Conflicting,  // lengths that differ
};

struct DeclaredLength {
    LengthState State = LengthState::Absent;
    std::int64_t Length = 0;  // for Valid
};

[[nodiscard]] DeclaredLength readContentLength(std::string_view header);

}  // namespace arv
