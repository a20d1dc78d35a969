// What the crawl engine asks of one fetch: the address, where the body goes, credentials, proxy
// and an optional modified-since date. The engine fills it and keeps it for the fetch's life; the
// fetch writes back the address finally fetched, whether the answer was an HTML page and whether
// the body stayed in memory.
// Used by request composition (http/request.h) and the fetch (http/fetch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "support/date_stamp.h"

namespace arv {

inline constexpr int WorkingAddressCapacity = 2000;  // at most 1999 bytes

struct FetchRequest {
    std::string Address;         // in: the address of the link to fetch
    std::string WorkingAddress;  // in and out: finally the address fetched after redirections
    std::int32_t NotHtml = 1;    // out: 0 when the accepted answer's Content-Type is text/html
    std::string LocalFile;       // in: the file that receives the body (unless it stays in memory)
    // in: where a body of at most MemoryBodyLimit bytes may stay instead of going to LocalFile,
    // which is then not touched at all. Null: every body goes to the file.
    std::string* MemoryBody = nullptr;
    std::size_t MemoryBodyLimit = 0;
    bool BodyInMemory = false;  // out: the fetch ended done with the body in MemoryBody
    int WriteError = 0;         // out: errno of a write to LocalFile that failed (0: none failed)
    std::string UserName;       // in: credentials for the address's own site
    std::string Password;
    bool UseProxy = false;
    std::string ProxyHost;
    std::int32_t ProxyPort = 0;
    std::optional<DateStamp> ModifiedSince;  // makes the request conditional
};

}  // namespace arv
