#include "hash.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vela {

namespace {
// Feeds each piece as its length and its bytes. The framed pieces are gathered
// and fed in one update (ids and sessions are short), rather than in two
// updates per piece, each of which costs about a twentieth of a digest block.
void feed_pieces(SHA256_CTX& ctx, std::span<const std::string_view> pieces) {
    unsigned char framed[256];
    std::size_t used = 0;
    const auto feed = [&](const void* bytes, std::size_t size) {
        if (used + size > sizeof framed) {
            SHA256_Update(&ctx, framed, used);
            used = 0;
            if (size > sizeof framed) {
                SHA256_Update(&ctx, bytes, size);
                return;
            }
        }
        if (size != 0) std::memcpy(framed + used, bytes, size);
        used += size;
    };
    for (const std::string_view piece : pieces) {
        const std::uint64_t len = piece.size();
        unsigned char prefix[8];
        for (int b = 0; b < 8; ++b) prefix[b] = static_cast<unsigned char>(len >> (56 - 8 * b));
        feed(prefix, sizeof prefix);
        feed(piece.data(), piece.size());
    }
    if (used != 0) SHA256_Update(&ctx, framed, used);
}

HexDigest finish(SHA256_CTX& ctx) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &ctx);

    static constexpr char kHex[] = "0123456789abcdef";
    HexDigest out;
    for (std::size_t i = 0; i < sizeof digest; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return out;
}
}  // namespace

HexDigest hash_hex(const std::array<std::string_view, 4>& pieces, std::size_t count) {
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    feed_pieces(ctx, std::span(pieces).first(std::min(count, pieces.size())));
    return finish(ctx);
}

std::string hash(const std::array<std::string_view, 4>& pieces, std::size_t count) {
    return std::string(view_of(hash_hex(pieces, count)));
}

DigestPrefix::DigestPrefix(std::span<const std::string_view> pieces) {
    SHA256_Init(&state_);
    feed_pieces(state_, pieces);
}

HexDigest DigestPrefix::digest(std::span<const std::string_view> more) const {
    SHA256_CTX ctx = state_;
    feed_pieces(ctx, more);
    return finish(ctx);
}

}  // namespace vela
