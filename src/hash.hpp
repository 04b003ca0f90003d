#pragma once
// Stable digests for event and session identity.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The SHA-256 functions without OpenSSL's provider layer: a digest state is a
// plain struct, copied without allocating, and nothing dispatches per call.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include <openssl/sha.h>

namespace vela {

// SHA-256 over the first `count` pieces (2 to 4), each fed as its byte length
// (unsigned 64-bit big-endian) followed by its bytes; 64 lowercase hex digits.
std::string hash(const std::array<std::string_view, 4>& pieces, std::size_t count);

// The same digest in a fixed array, without allocating.
using HexDigest = std::array<char, 64>;
HexDigest hash_hex(const std::array<std::string_view, 4>& pieces, std::size_t count);

inline std::string_view view_of(const HexDigest& digest) noexcept { return {digest.data(), digest.size()}; }

// The digests of pieces that all begin with the same pieces (an event's
// source and session): the digest's state after those is kept, and each
// digest goes on from a copy of it instead of feeding them again.
class DigestPrefix {
public:
    explicit DigestPrefix(std::span<const std::string_view> pieces);

    // hash_hex of the prefix's pieces followed by `more`.
    HexDigest digest(std::span<const std::string_view> more = {}) const;

private:
    SHA256_CTX state_;
};

}  // namespace vela
