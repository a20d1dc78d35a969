// Local file names of stored addresses: every address gets one bare file name when it first
// enters the link table, unique in the folder it is stored in: the whole project in the
// single-directory layout, the site's own folder in the layouts with site folders (after
// useFolderNames), so that a site's index.htm stays index.htm in each of its folders. At most
// MaxLocalNameBytes bytes (the file system's limit) with counters and extensions included. Directories and
// link texts are in crawl/store/storage_layout.h. Called by the crawl's seeding and the link rewriting before
// addRecord.
#pragma once

#include <string>
#include <string_view>

#include "crawl/store/link_table.h"
#include "project/project.h"

namespace arv {

inline constexpr int MaxLocalNameBytes = 255;

// What the link that brings a new address says of it, where that fixes the name's extension.
enum class NameRole {
    Any,         // the address alone decides
    Stylesheet,  // a stylesheet link or import: a browser applies a sheet from disk only as .css
};

// The name for a new address, already made unique and entered in the registry, in a form a
// browser reading the copy from disk understands: the site root becomes host.htm (dots and
// colons of the host as "_"), a name without extension gets ".htm", "asp" becomes "htm". An
// address with a query keeps its name when its extension is of a known class (a stylesheet
// stays .css, a script .js, an image its own); otherwise the answer is stored as a page, the
// extension replaced by ".htm", and "-" and six hex digits of its path and query go before the
// extension (list.php?page=2: list-1a636e.htm), so the queries of one script are named alike
// whatever order their pages arrive in. A stylesheet's name ends in ".css" whatever its address says.
// An address already in the table (directly or through an alias) answers its record's name and
// registers nothing: a recorded name never changes, but for one that awaited its first answer
// (nameAwaitsAnswer below).
std::string localNameFor(std::string_view address, LinkTable& table, NameRole role = NameRole::Any);

// Changes name when its folder holds it already (stem, counter, extension: index0.htm,
// index1.htm, ...) and enters the final name in the registry, so that no two addresses share a
// file. The folder is the address's (storedDiskDirectory) once useFolderNames chose a layout with
// site folders, else the whole project. A name made with a counter is cut in its stem to stay
// within MaxLocalNameBytes. The project-wide registry (the one the table file saves) gets every
// name either way.
void makeNameUnique(std::string& name, LinkTable& table, std::string_view address = {});

// Names made unique within each folder of mode from here on, when mode has site folders; the
// folders' registry is built from the table's records, so that a copy made when names were unique
// in the whole project keeps every recorded name and no new name takes a file in use. Called
// when a crawl starts, after the table is loaded.
void useFolderNames(LinkTable& table, StorageMode mode);

// The name cut to MaxLocalNameBytes keeping its extension (the last "." and what follows).
std::string fitLocalName(std::string_view stem, std::string_view extension);

// Names given before the answer is known. An address whose file name has no extension or a
// script's (php, asp, aspx, jsp, cgi), or whose query made its name a page's, got a page's name
// without anyone knowing what it serves; its first answer may name it better. The name of an
// address with an extension of its own is the site's, and stays.
[[nodiscard]] bool nameAwaitsAnswer(std::string_view address);

// Offered names are cut to this, which leaves room for a counter within MaxLocalNameBytes.
inline constexpr std::size_t MaxOfferedNameBytes = 200;

// The name the first answer that is no page gives an address whose name awaited it (empty: the
// name stays): the name the answer offers (Content-Disposition, already cleaned) when it has
// one, else the current name with the extension of the answer's media type when the name's own
// extension does not fit the type (thumb.htm served as image/webp: thumb.webp). Not yet made
// unique.
[[nodiscard]] std::string answeredLocalName(std::string_view currentName, std::string_view offeredName,
                                            std::string_view mediaType);

}  // namespace arv
