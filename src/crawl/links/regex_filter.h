// The entries' regular-expression filters: IncludeRegex and ExcludeRegex matched against the
// whole address with RE2, whose time stays linear in the pattern and the address whatever either
// holds. acceptLink (crawl/links/link_acceptance.h) applies them after the other filters; the
// front ends check a pattern with regexProblem before they keep it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arv {

// Why pattern is no regular expression RE2 reads (its own words), empty when it is one.
[[nodiscard]] std::string regexProblem(std::string_view pattern);

// Whether the whole of address matches at least one of patterns. A pattern RE2 cannot read
// matches nothing. Each pattern is compiled once for the process and kept.
[[nodiscard]] bool matchesAnyRegex(std::string_view address, const std::vector<std::string>& patterns);

// The regex filters of an entry: an address matching an exclude pattern is refused; with include
// patterns, one that matches none of them is refused too.
[[nodiscard]] bool regexFiltersAccept(std::string_view address, const std::vector<std::string>& include,
                                      const std::vector<std::string>& exclude);

}  // namespace arv
