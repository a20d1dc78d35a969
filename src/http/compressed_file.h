// Whether a body is a compressed file in itself: an archive or a compressed download, named so by
// its address's last path segment (.gz, .tgz, .bz2, .xz, .zst, .zip, so .tar.gz too) or by its
// Content-Type (application/gzip, application/x-gzip, application/x-tar, application/zip,
// application/x-bzip2, application/x-xz, application/zstd). Servers commonly label such a file
// "Content-Encoding: gzip" for what the file is, not for a coding laid over it; the file is then
// kept as sent, as browsers keep it, rather than stored decoded under its compressed name.
// Not here: undoing codings (http/content_decoder.h). Called by the answer's decision.
#pragma once

#include <string_view>

namespace arv {

[[nodiscard]] bool isCompressedFile(std::string_view address, std::string_view contentType);

}  // namespace arv
