// Resolution of a link against a base address after RFC 1808 with the program's own removal of
// "." and ".." segments, and the passes that removal is made of. Every result goes through the
// part maxima of url/url_parts.h. After resolution the path part (up to ";" or "?") never holds
// "../" or "./", so no directory segment of it is "." or ".."; only its last segment may still be
// "." or "..", which is a file name, not a directory. Parameters and query are never touched.
// Does not escape or unescape. Called by link rewriting (per link), redirections and local naming.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// A merged path uses at most this many characters of its 1000-character buffer.
inline constexpr int MergedPathMax = 998;

// The absolute (or, with a relative base, base-relative) address of the reference. The output may
// be the text the base or the reference views.
void resolveUrl(std::string_view reference, std::string_view base, std::string& out);
// Resolves against pageBase (a BASE HREF value) when its scheme is "http" or "https", else against the
// page's own address.
void resolveLink(std::string_view link, std::string_view pageBase, std::string_view pageAddress,
                 std::string& out);

// The base path's directory with the reference path appended (whole, or left out when the sum
// passes MergedPathMax), then cleaned of "." and ".." segments. The output must not be the text
// of either input.
void mergePaths(std::string_view basePath, std::string_view referencePath, std::string& out);

// One left-to-right pass dropping "." segments ("./a" gives "a", "/a/." gives "/a/").
void removeDotSegments(std::string& path);
// One pass removing each "segment/.." pair; true when it removed one. Repeat until false.
bool removeParentSegments(std::string& path);
// Removes every "../" and then every "./", ignoring segment boundaries; true when it removed
// something. Repeat until false.
bool stripDotPrefixes(std::string& path);

}  // namespace arv
