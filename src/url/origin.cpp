#include "url/origin.h"

#include "support/strings.h"
#include "url/web_address.h"

namespace arv {
namespace {

void appendHostPort(std::string& key, std::string_view address) {
    std::string host;
    int port = 0;
    addressHostPort(address, host, port);
    // An IPv6 host keeps its brackets in a key, so that its port stays apart.
    const bool ipv6 = host.find(':') != std::string::npos;
    if (ipv6) key.push_back('[');
    for (const char c : host) key.push_back(foldLower(c));
    if (ipv6) key.push_back(']');
    key.push_back(':');
    key += std::to_string(port);
}

// The port an address names, 0 when it is its scheme's own (none named, or 80 for http and 443
// for https).
int sitePort(std::string_view address, std::string& host) {
    int port = 0;
    addressHostPort(address, host, port);
    return port == defaultPortFor(address) ? 0 : port;
}

}  // namespace

void addressHostPort(std::string_view address, std::string& hostName, int& port) {
    std::string hostField;
    splitRequestTarget(address, &hostField, nullptr);
    port = -1;
    splitHostPort(hostField, &hostName, &port);
    if (port == -1) port = defaultPortFor(address);
    // The connect side wants the IPv6 address itself; the Host field puts the brackets back.
    if (hostName.size() >= 2 && hostName.front() == '[' && hostName.back() == ']')
        hostName = hostName.substr(1, hostName.size() - 2);
}

std::string originKey(std::string_view address) {
    std::string key = isSecureAddress(address) ? "https://" : "http://";
    appendHostPort(key, address);
    return key;
}

std::string hostPortKey(std::string_view address) {
    std::string key;
    appendHostPort(key, address);
    return key;
}

bool sameSite(std::string_view a, std::string_view b) {
    std::string hostA;
    std::string hostB;
    const int portA = sitePort(a, hostA);
    const int portB = sitePort(b, hostB);
    return portA == portB && equalNoCase(hostA, hostB);
}

}  // namespace arv
