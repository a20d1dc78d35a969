// Internal to the url library: the web-address split as views into the address, so that the
// per-link callers (local directories, file classes) need no allocation.
#pragma once

#include <string_view>

namespace arv::detail {

struct WebSplit {
    bool isWeb = false;
    std::string_view host;    // cut at WebHostMax
    std::string_view path;    // cut at WebPathMax; empty when no "/" ended the host
    std::string_view query;   // cut at WebQueryMax
    std::string_view target;  // from the "/" to the end, cut at RequestTargetMax
};

WebSplit splitWebViews(std::string_view address);
// The host name of a host field (cut at HostNameMax); port -1 when there is none.
std::string_view hostNameView(std::string_view hostField, int* port);

}  // namespace arv::detail
