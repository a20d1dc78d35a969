// The file name an answer offers in its Content-Disposition field (RFC 6266), with the extended
// form "filename*" (RFC 8187: charset'language'percent-encoded bytes, UTF-8 or ISO-8859-1) taking
// precedence over the plain "filename", and that name made safe to store: one name, no folders.
// Pure text work on the field's value; the crawl decides whether the name is used.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace arv {

// The offered name in UTF-8 as the server wrote it (escapes and encodings undone, nothing
// cleaned), or "" when the value offers none that can be read. The disposition type (inline,
// attachment) does not matter: either names the file.
[[nodiscard]] std::string dispositionFileName(std::string_view fieldValue);

// The name as a file of its own: only what follows the last "/" or "\", without control
// characters, with the characters that would end or escape a link or are refused by other file
// systems (":*?\"<>|#%") as "_", without leading dots and blanks or trailing ones, at most
// maxBytes long (cut in its stem, never inside a UTF-8 sequence, its extension kept). Bytes that
// are not UTF-8 are read as ISO-8859-1. "" when nothing of a name is left.
[[nodiscard]] std::string cleanOfferedFileName(std::string_view name, std::size_t maxBytes);

}  // namespace arv
