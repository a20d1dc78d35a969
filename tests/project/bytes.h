// Builds expected file bytes by hand: little-endian numbers, counted texts and raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arv::testing {

// Every appending method returns the object, so a layout reads as one chain in file order.
class Bytes {
public:
    Bytes& u8(unsigned value) {
        bytes_ += static_cast<char>(value & 0xFF);
        return *this;
    }
    // Low byte first, negatives in two's complement: 10 becomes 0A 00 and -3 becomes FD FF.
    Bytes& i16(int value) {
        auto u = static_cast<std::uint16_t>(value);
        return u8(u & 0xFF).u8(u >> 8);
    }
    Bytes& raw(std::string_view text) {
        bytes_ += text;
        return *this;
    }
    // No terminator follows; an empty text is just two zero bytes.
    Bytes& counted(std::string_view text) { return i16(static_cast<int>(text.size())).raw(text); }
    Bytes& zeros(int n) {
        bytes_.append(static_cast<std::size_t>(n), '\0');
        return *this;
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace arv::testing
