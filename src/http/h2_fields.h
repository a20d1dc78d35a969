// The HTTP/2 form of the one request the request builder writes, and the HTTP/1.1 form of an
// HTTP/2 answer: the fetch composes, decides and archives in HTTP/1.1 text, and these two turn it
// into the fields of a HEADERS frame and back. A request becomes :method, :scheme, :authority
// (from Host) and :path with its other fields in lower case, the fields that only frame an
// HTTP/1.1 connection left out; an answer becomes an "HTTP/1.1 <status> <reason>" line and its
// fields, the form the answer decisions read and replay tools expect in a web archive.
// Used by http/h2_session.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arv {

using H2Field = std::pair<std::string, std::string>;

// The fields of a HEADERS frame for an HTTP/1.1 request text (request line, fields, blank line);
// empty when the text holds no request line. scheme: "https".
[[nodiscard]] std::vector<H2Field> h2RequestFields(std::string_view requestText, std::string_view scheme);

// An HTTP/1.1 header text for an answer's :status and fields, blank line included.
[[nodiscard]] std::string http11AnswerHead(int status, const std::vector<H2Field>& fields);

// The usual reason phrase of a status code, "" for one without.
[[nodiscard]] std::string_view reasonPhrase(int status);

}  // namespace arv
