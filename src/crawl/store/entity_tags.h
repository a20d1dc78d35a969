// The entity tags (ETag) servers gave for stored copies, which an update sends back as
// If-None-Match. They live in a small text file of their own beside the link table
// ("<stem>.etag"), so the link table's layout stays as it is and older versions read it unchanged;
// the file exists only while some record has a tag. Layout in docs/file-formats.md.
// Called by the crawl at its start (update) and end (whenever it saves the link table).
#pragma once

#include <string>
#include <string_view>

#include "crawl/store/link_table.h"

namespace arv {

inline constexpr std::string_view EntityTagFileHeader = "arvenstow entity tags 1";
// The longest tag kept; a longer one is not recorded (the copy is then asked for by date only).
inline constexpr std::size_t EntityTagMax = 500;

// The link table's path with ".etag" in place of ".b3".
std::string entityTagFilePath(std::string_view projectFilePath, std::string_view baseDirectory);

// Whether a tag can be kept and sent back: 1 to EntityTagMax printable bytes, no blank.
[[nodiscard]] bool isKeepableEntityTag(std::string_view tag);

// Gives every record named in the file its tag. Lines that do not parse, name no record or carry
// a tag that cannot be kept are skipped. False when the file cannot be read or its first line is
// not the header (the records are then untouched).
bool loadEntityTags(LinkTable& table, const std::string& path);
// Writes the tags of every record that has one, beside the old file and renamed into place; with
// none, removes the file. False when that failed.
bool saveEntityTags(const LinkTable& table, const std::string& path);

}  // namespace arv
