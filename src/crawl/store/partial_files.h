// Files whose transfer was cut off (a lost connection, a time-out, a stop), kept so that the next
// crawl asks only for the rest. They lie apart from the copy, in the hidden folder
// `.STEM.partial` of the base directory (next to the link table), one `HASH.part` each with its
// `HASH.info` beside it: the address and the validator (a strong entity tag or a Last-Modified
// date) the answer gave, sent back in If-Range. No partial file is ever under a name of the copy,
// so no link, listing or index page reaches one; a finished one is moved into its place by the
// crawl like any body. Not here: the request and the 206 (http/request.h, http/answer.h).
// Used by the connection slots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace arv {

// The folder of a project's partial files: base + "/." + project file stem + ".partial".
std::string partialFolderPath(std::string_view projectFilePath, std::string_view baseDirectory);

struct PartialFile {
    std::string Path;                  // the bytes received so far
    std::int64_t Size = 0;             // how many
    std::string Validator;             // what If-Range carries
    std::int64_t CompleteLength = -1;  // the whole file's length its answer named, -1 unknown
};

class PartialFiles {
public:
    // Reads which partial files the folder holds (one listing, so that an address with none
    // costs no system call).
    void open(std::string folder);
    // The partial file of address, when one with a validator is kept for it.
    [[nodiscard]] std::optional<PartialFile> find(std::string_view address) const;
    // Keeps the first bytes of address's file, now in from, as its partial file (from is moved
    // away). False when it could not be kept (from is then removed).
    bool keep(std::string_view address, const std::string& from, std::string_view validator,
              std::int64_t completeLength);
    // The partial file of address is done with (its file moved into place, or of no use).
    void drop(std::string_view address);
    // The folder goes when nothing is left in it.
    void close();

    [[nodiscard]] std::string partPath(std::string_view address) const;

private:
    [[nodiscard]] std::string stemFor(std::string_view address) const;

    std::string folder_;
    std::unordered_set<std::string> present_;  // the stems of the partial files kept
};

// The validator a cut-off answer gives for continuing it: its entity tag when strong (a weak one
// cannot go in If-Range), else its Last-Modified date; empty when it gave neither.
[[nodiscard]] std::string rangeValidator(std::string_view entityTag, std::string_view lastModified);

}  // namespace arv
