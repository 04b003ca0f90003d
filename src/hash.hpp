#pragma once
// Stable digests for event and session identity.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vela {

// SHA-256 over the first `count` pieces (2 to 4), each fed as its byte length
// (unsigned 64-bit big-endian) followed by its bytes; 64 lowercase hex digits.
std::string hash(const std::array<std::string_view, 4>& pieces, std::size_t count);

// The same digest in a fixed array, without allocating.
using HexDigest = std::array<char, 64>;
HexDigest hash_hex(const std::array<std::string_view, 4>& pieces, std::size_t count);

inline std::string_view view_of(const HexDigest& digest) noexcept { return {digest.data(), digest.size()}; }

}  // namespace vela
