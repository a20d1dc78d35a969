// Sizes as people type them: "1500", "10K", "3M", "2G" (units of 1024, either letter case), read
// into bytes and written back in the largest unit that divides them. The command line's size
// options and the desktop program's size fields both go through these, so a size means the same
// in both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

// The largest size read: 2^50 bytes.
inline constexpr std::int64_t ByteSizeMax = std::int64_t{1} << 50;

// "N", "NK", "NM" or "NG" as bytes; nullopt when it is none of these or beyond ByteSizeMax.
[[nodiscard]] std::optional<std::int64_t> parseByteSize(std::string_view text);

// bytes in the form parseByteSize reads back: "10M" for 10 MB, "1500" for 1500 bytes.
[[nodiscard]] std::string byteSizeText(std::int64_t bytes);

}  // namespace arv
