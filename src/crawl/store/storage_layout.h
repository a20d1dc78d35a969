// Where stored addresses live on disk and how stored pages point at each other, for the three
// storage modes: one directory per project, one per site, or one per site and path. Every
// reader and writer of a stored file goes through localFilePath. Whatever an address holds
// (empty host, "." or ".." components, escapes), a stored file stays inside the base
// directory: such components are replaced by "_" and "__", and link texts are computed from
// the same replaced directories, so links always reach their files. Used by the crawl, the page
// pass, the link rewriting, the removal pass, the index page and the quick view.
#pragma once

#include <string>
#include <string_view>

#include "project/project.h"

namespace arv {

// Link texts are built within 259 bytes before they are escaped for the browser.
inline constexpr int LinkTextCapacity = 260;

// The directory of the address relative to the base directory, "/"-separated, no trailing "/":
// empty in SingleDirectory (the caller adds the project's own directory), the host name in
// SiteDirectory, host name and the address's directory in SitePathDirectories (and any other
// mode value). Components that could leave the directory are replaced.
std::string storedSiteDirectory(std::string_view address, StorageMode mode);

// storedSiteDirectory as the disk holds it: the escapes decoded that localDirectoryFor decodes.
// The folder within which a name is made unique in the layouts with site folders.
std::string storedDiskDirectory(std::string_view address, StorageMode mode);

// A local name as the disk holds it (localFilePath's last component): the name under which two
// names are one file.
std::string storedDiskName(std::string_view localName);

// The base directory (a trailing "/" dropped), "/" and: the project file's stem (mode 0), the
// host name (mode 1), host name and path directories (mode 2). No trailing "/". Every %20 below
// the base directory is a space, as in localFilePath: this is the directory the file lies in.
std::string localDirectoryFor(std::string_view address, std::string_view baseDirectory,
                              std::string_view projectFilePath, StorageMode mode);

// localDirectoryFor joined with the local name, with every %20 below the base directory turned
// into a space and every run of escapes that spells a non-ASCII UTF-8 character into that
// character (readable names on disk; the link texts keep the runs, which a browser decodes). A local name
// holding "/" or being "." or ".." (a damaged table) is replaced so that the path still stays inside.
std::string localFilePath(std::string_view address, std::string_view localName,
                          std::string_view baseDirectory, std::string_view projectFilePath, StorageMode mode);

// The path a copy made before names on disk were readable gave the file: only %20 decoded, every
// other escape kept literal (caf%C3%A9.html). crawl/store/escaped_copies.h moves such files.
std::string escapedLocalFilePath(std::string_view address, std::string_view localName,
                                 std::string_view baseDirectory, std::string_view projectFilePath,
                                 StorageMode mode);

// The text a rewritten link carries: the relative path from the page's directory to the
// target's, "/", the name (the name alone in SingleDirectory or when both share a directory),
// then "#" and the target's fragment. In the path, escapes other than %20 and the runs that spell
// a non-ASCII UTF-8 character are written with "%25" (the file holds the literal "%"), and the bytes a
// browser would read otherwise ("?", "#", ":", backslash, quotes, angle brackets, control bytes, bytes above
// 127) as escapes of themselves, so that the browser reaches the file. pageAddress is the address the page is
// stored under.
std::string localLinkText(std::string_view localName, std::string_view pageAddress,
                          std::string_view targetAddress, StorageMode mode);
// The same from the page's storedSiteDirectory, for a caller that keeps it across the page's links.
std::string localLinkTextFrom(std::string_view localName, std::string_view pageDirectory,
                              std::string_view targetAddress, StorageMode mode);

// The link from the index page (in the base directory) to an entry's start file.
std::string indexLinkText(std::string_view projectFilePath, std::string_view localName,
                          std::string_view entryAddress, StorageMode mode);

// Whether "&" is escaped in a link text: Keep where the writer escapes the text for HTML itself.
enum class Ampersands { Escape, Keep };

// The path part of a link text made safe for a browser (see localLinkText).
std::string escapeLinkPath(std::string_view path, Ampersands ampersands = Ampersands::Escape);

}  // namespace arv
