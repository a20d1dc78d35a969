// The local side of an address: the directory it is stored in under the per-site storage modes,
// relative to the download base or absolute, and the relative path from one such directory to
// another, which a rewritten link points along. Directories use "/" between components and never
// end in one. A host or directory component that is "." or ".." has its dots replaced by "_", and
// an empty host name becomes "_", so a stored directory always lies inside its base. A directory
// component longer than a file system allows is shortened as url/long_name.h says.
// Does not create directories or name files (crawl storage layout). Called by local naming, link
// rewriting and the index page.
#pragma once

#include <string>
#include <string_view>

namespace arv {

inline constexpr char PathSeparator = '/';
// Local directory buffers: the first piece is cut at 255 characters, each later piece appended
// whole only while the result stays at most 254.
inline constexpr int LocalDirectoryCapacity = 256;

// Host name without port, relative to the download base.
void siteDirectory(std::string_view address, std::string& out);
// Host name followed by the address's directory.
void sitePathDirectory(std::string_view address, std::string& out);
// base "/" host name (a trailing "/" of the base is not repeated).
void localSiteDirectory(std::string_view address, std::string_view baseDirectory, std::string& out);
// base "/" host name and the address's directory.
void localPathDirectory(std::string_view address, std::string_view baseDirectory, std::string& out);

// An address's path split as it is stored: the directory up to and including the path's last "/",
// and the file name after it up to ";" or "?", both whole. (The address split looks for the "/"
// only among the first 255 bytes, so a longer folder name would pass for a file name.)
void splitStoredPath(std::string_view path, std::string_view& directory, std::string_view& fileName);

// The relative path from the directory `from` to the directory `to` (both as siteDirectory or
// sitePathDirectory give them): empty when they are equal, else "..", "a/b", "../../c" ...
// Components are compared byte for byte.
void relativeDirectory(std::string_view from, std::string_view to, std::string& out);

// Removes the last component (and the separator before it).
void parentDirectory(std::string& directory);
// Removes one trailing "/".
void dropTrailingSeparator(std::string& directory);

}  // namespace arv
