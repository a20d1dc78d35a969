// A web address in the one form the crawl fetches, stores and compares, read the way browsers read
// it: the userinfo ("user:password@") split off and never taken for the host, the host through
// the host parser (url/host_parser.h), the port checked, non-ASCII in the path as UTF-8
// percent-encoding whatever the page's character set, and in the query the page's own bytes
// percent-encoded (as a browser sends a query in the page's character set). Plain addresses (an
// ASCII name, no userinfo, nothing to encode) come back byte for byte. An address that cannot be
// read gives no address and a reason; the caller names the address beside it.
// Also the userinfo's own helpers: the credentials an address carries, and the address with its
// password (or its whole userinfo) removed, for every text that is stored or shown.
// Does not resolve (url/resolve.h). Called by the crawl (start addresses, links, the credential
// hook), the reports and the link table.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// What the bytes of a link are in: the page's character set as far as the path needs it.
//  - Utf8: the bytes are UTF-8;
//  - SingleByte: windows-1252 (which browsers read for ISO-8859-1 and ASCII too);
//  - Unknown: UTF-8 where the bytes are valid UTF-8, windows-1252 where they are not.
enum class LinkCharset { Unknown, Utf8, SingleByte };

// The character set a label names ("utf-8", "ISO-8859-1", "latin1", "windows-1252", ...), as far
// as the three above go; Unknown for the rest.
[[nodiscard]] LinkCharset charsetFromLabel(std::string_view label);
// The page's character set from its Content-Type (a charset parameter) or else a meta charset
// (either form) among the first 1024 bytes of the page.
[[nodiscard]] LinkCharset pageCharset(std::string_view contentType, std::string_view pageStart);

struct AddressParse {
    bool ok = false;
    bool unchanged = false;  // ok, and the fetched form is the address as given (address is empty)
    std::string address;     // the address's fetched form, when ok and changed
    std::string reason;      // why not, in words: "malformed address: no host"
};

// Only "http://" and "https://" addresses (any letter case) are read; any other text is ok and
// comes back as it is.
[[nodiscard]] AddressParse parseWebAddress(std::string_view address,
                                           LinkCharset charset = LinkCharset::Unknown);

// The user name and password of the address's userinfo, percent-decoded; false when it has none.
bool addressCredentials(std::string_view address, std::string& userName, std::string& password);
// The address with its password removed ("http://u:p@h/" gives "http://u@h/"): what is shown.
[[nodiscard]] std::string withoutPassword(std::string_view address);
// The address with its whole userinfo removed ("http://u:p@h/" gives "http://h/"): what is
// fetched, stored and compared.
[[nodiscard]] std::string withoutUserinfo(std::string_view address);
// The address (a userinfo-free form of original) with original's userinfo put back after its
// scheme: an entry's start address in its fetched form that still carries its credentials.
[[nodiscard]] std::string withUserinfoOf(std::string_view original, std::string_view address);
// True when the address has a userinfo.
[[nodiscard]] bool hasUserinfo(std::string_view address);

}  // namespace arv
