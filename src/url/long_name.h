// Names too long for the file system. A file or folder name taken from an address may hold far
// more than the 255 bytes a name on disk may have; such a name is shortened to its first 200
// bytes (never cut inside a UTF-8 sequence), "-", eight hex digits of a hash of the whole name,
// then its extension. The same long name always gives the same short name, so a folder made from
// an address and every link pointing into it agree without a registry, and two long names that
// share their first bytes stay apart. Used by the stored directories (url/local_directory.h) and
// the local file names (crawl/store/local_naming.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace arv {

// The longest name of one file or folder, in bytes.
inline constexpr std::size_t LocalNameMax = 255;
// What a shortened name keeps of its long original before the hash.
inline constexpr std::size_t ShortNameKept = 200;

// stem + extension when that fits in LocalNameMax bytes, else the shortened form described
// above. An extension too long to leave room for the kept stem and the hash counts as part of the
// stem.
std::string shortenLongName(std::string_view stem, std::string_view extension = {});

}  // namespace arv
