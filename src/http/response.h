// Questions asked of a response header: where it ends, its status code, and the value of a named
// field. Each lookup reads the header again from its start; nothing is kept. Parsing never fails:
// what is not there gives 0 or false.
// Not here: taking the header from the socket (net/socket_steps.h). Called by the fetch.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace arv {

inline constexpr int VersionTokenMax = 20;
inline constexpr int StatusTokenMax = 3;
inline constexpr int FieldNameMax = 255;
inline constexpr int FieldValueMax = 4095;

// The header's length up to and including its blank line (CR LF CR LF preferred, then LF LF,
// then CR CR, wherever each stands), or 0 when no blank line is in the bytes.
int findHeaderEnd(const char* text, int length);

// The status code read from the second word of the status line (at most three characters, read
// as atoi reads them); 0 when there is none.
int parseStatusCode(std::string_view header);

// True and the value of the first field of that name (ASCII case ignored; the name as written,
// blanks before the ":" included) in out, cut to capacity - 1 bytes. A field continued on further
// lines gives the text of its last line.
bool findHeaderField(std::string& out, int capacity, std::string_view name, std::string_view header);

// Hands visit the value of every field of that name in order, as findHeaderField reads the first
// (at most FieldValueMax bytes), until visit answers false.
void forEachHeaderField(std::string_view name, std::string_view header,
                        const std::function<bool(std::string_view)>& visit);

}  // namespace arv
