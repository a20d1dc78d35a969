// gzip for the tests: a text compressed as one member, and a file of members (a web archive, a
// body of several members) taken apart again, each with the offset it starts at.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arv::testing {

std::string gzipped(std::string_view text);

// Every whole member of bytes, inflated, with its offset; stops at the first that is not whole.
std::vector<std::pair<std::size_t, std::string>> gzipMembers(std::string_view bytes);

}  // namespace arv::testing
