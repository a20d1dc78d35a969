// The sort key of an address in a CDXJ index (the SURT form that replay tools look addresses up
// by): "www." dropped, lower case, the host's labels reversed and joined by ",", the port when it
// is not the scheme's, ")" and the path, then the query's parameters sorted.
// "http://www.Example.org:8080/A?b=2&a=1#x" gives "org,example:8080)/a?a=1&b=2". Addresses that
// are not http(s) are their own key. Used by the archive's index.
#pragma once

#include <string>
#include <string_view>

namespace arv {

std::string surtKey(std::string_view address);

}  // namespace arv
