// libFuzzer target: the host parser and the address parser on random hosts and addresses. The
// input is taken as a host, then as the rest of an "http://" address, then split at line feeds
// into user, password, host and path of an address composed from them. Besides running clean:
//  - a host that is read is never empty and holds no "/", "@", blank or control byte, only ASCII;
//    read again it gives itself back;
//  - an address that is read is a web address without a userinfo, and read again gives itself;
//  - a composed address gives back its host, its credentials, and never a password once shown;
//  - the host's folder holds no ":" and is never "." or "..".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/address_parser.h"
#include "url/host_parser.h"
#include "url/local_directory.h"
#include "url/web_address.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool hasPunycode(std::string_view host) { return host.find("xn--") != std::string_view::npos; }

void checkHost(std::string_view input) {
    const arv::HostParse parse = arv::parseHost(input);
    if (parse.kind == arv::HostKind::None) {
        require(parse.host.empty() && !parse.reason.empty());
        return;
    }
    require(!parse.host.empty() && parse.reason.empty());
    for (const char c : parse.host) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte > 0x20 && byte < 0x7F && c != '/' && c != '@' && c != '?' && c != '#' && c != '\\');
    }
    if (parse.kind != arv::HostKind::Ipv6) require(parse.host.find(':') == std::string::npos);
    // libidn2 may refuse again what its transitional fallback let through once; every other form
    // is read back to itself.
    if (parse.kind != arv::HostKind::Name || !hasPunycode(parse.host)) {
        const arv::HostParse again = arv::parseHost(parse.host);
        require(again.kind == parse.kind && again.host == parse.host);
    }
}

// The fetched form of an address read again is itself.
void checkAddress(const std::string& address, arv::LinkCharset charset) {
    const arv::AddressParse parse = arv::parseWebAddress(address, charset);
    if (!parse.ok) {
        require(parse.reason.rfind("malformed address: ", 0) == 0);
        return;
    }
    const std::string fetched = parse.unchanged ? address : parse.address;
    require(arv::isWebAddress(fetched) || fetched.size() <= 8);
    require(!arv::hasUserinfo(fetched));
    if (!parse.unchanged && !hasPunycode(fetched)) {
        const arv::AddressParse again = arv::parseWebAddress(fetched, arv::LinkCharset::Utf8);
        require(again.ok && (again.unchanged || again.address == fetched));
    }
    std::string folder;
    arv::siteDirectory(fetched, folder);
    require(folder.find(':') == std::string::npos && folder != "." && folder != "..");
    require(folder.find('/') == std::string::npos);
}

void checkComposed(std::string_view data) {
    std::string_view pieces[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = data.find('\n');
        pieces[i] = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view{} : data.substr(end + 1);
    }
    const std::string_view user = pieces[0];
    const std::string_view password = pieces[1];
    const std::string_view host = pieces[2];
    if (user.empty() || password.empty() || user.find_first_of(":@/?#%") != std::string_view::npos ||
        password.find_first_of("@/?#%") != std::string_view::npos ||
        host.find_first_of("@/?#") != std::string_view::npos)
        return;
    // Blanks and control bytes make no address at all, and a host the host parser refuses none
    // either: the parser rightly reads no credentials from them.
    for (const std::string_view piece : pieces)
        for (const char c : piece)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return;
    if (arv::parseHost(host.substr(0, host.find(':'))).kind == arv::HostKind::None) return;
    const std::string address = "http://" + std::string(user) + ":" + std::string(password) + "@" +
                                std::string(host) + "/" + std::string(pieces[3]);
    std::string gotUser, gotPassword;
    require(arv::addressCredentials(address, gotUser, gotPassword));
    require(gotUser == user && gotPassword == password);
    const std::string shown = arv::withoutPassword(address);
    // Looked for in the authority alone: the path may spell ":password@" itself.
    const std::string shownAuthority = shown.substr(0, shown.find('/', 7));
    require(shownAuthority.find(":" + std::string(password) + "@") == std::string::npos);
    require(!arv::hasUserinfo(arv::withoutUserinfo(address)));
    const arv::AddressParse parse = arv::parseWebAddress(address);
    if (!parse.ok) return;
    require(!parse.unchanged);  // the userinfo always goes
    const arv::HostParse hostParse = arv::parseHost(host.substr(0, host.find(':')));
    if (hostParse.kind != arv::HostKind::None && host.find(':') == std::string_view::npos &&
        host.front() != '[') {
        // The host given comes back as the host of the fetched form (a plain name as written).
        std::string fetchedHost;
        arv::splitWebAddress(parse.address, &fetchedHost, nullptr, nullptr);
        const std::string expected = arv::hostNeedsParsing(host) ? hostParse.host : std::string(host);
        if (expected.size() < arv::WebHostMax) require(fetchedHost == expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkHost(input.substr(0, input.find('\n')));
    const std::string address = "http://" + std::string(input);
    checkAddress(address, arv::LinkCharset::Unknown);
    checkAddress(address, arv::LinkCharset::SingleByte);
    checkComposed(input);
    return 0;
}
