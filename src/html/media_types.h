// What an answer's Content-Type says about its body beyond "is it HTML": the bare media type, and
// the file name extension a browser reading the copy from disk needs to open it as that type.
// Pure lookups over a small table of the types sites serve from scripts and extension-less
// addresses (documents, images, archives, media, fonts).
// Called by the crawl's pass choice and its naming of stored files; beside html/file_class.h,
// which classes addresses by their extensions.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// The media type without its parameters, trimmed and in lower case ("" when none was sent).
[[nodiscard]] std::string mediaTypeOf(std::string_view contentType);

// text/html or application/xhtml+xml: a body the page pass reads.
[[nodiscard]] bool isHtmlMediaType(std::string_view mediaType);

// The extension (without its dot) files of that bare media type carry, "" for a type that is not
// in the table.
[[nodiscard]] std::string_view extensionForMediaType(std::string_view mediaType);

// Whether the extension (without its dot) is one of those for the bare media type: a name whose
// extension already says what the body is keeps it.
[[nodiscard]] bool extensionFitsMediaType(std::string_view extension, std::string_view mediaType);

}  // namespace arv
