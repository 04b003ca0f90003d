#include "hash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace vela {

namespace {
struct CtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

EVP_MD_CTX* digest_context() {
    // One context, reset for every digest.
    static const std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx) throw std::bad_alloc();
    return ctx.get();
}

EVP_MD* fetch_sha256() {
    // The built-in SHA-256 is all the reader asks of OpenSSL: the system's
    // OpenSSL configuration file, which the first fetch would otherwise read
    // and apply, changes no digest.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    return EVP_MD_fetch(nullptr, "SHA256", nullptr);
}

void start_sha256(EVP_MD_CTX* ctx) {
    // Fetched once: fetching the digest implicitly on every init costs more than the digest.
    static EVP_MD* const sha256 = fetch_sha256();
    if (sha256 == nullptr || EVP_DigestInit_ex2(ctx, sha256, nullptr) != 1) throw std::runtime_error("sha256 init");
}

// Feeds each piece as its length and its bytes. The framed pieces are gathered
// and fed in one update (ids and sessions are short), rather than in two
// updates per piece, each of which costs about a twentieth of a digest block.
void feed_pieces(EVP_MD_CTX* ctx, std::span<const std::string_view> pieces) {
    unsigned char framed[256];
    std::size_t used = 0;
    const auto feed = [&](const void* bytes, std::size_t size) {
        if (used + size > sizeof framed) {
            EVP_DigestUpdate(ctx, framed, used);
            used = 0;
            if (size > sizeof framed) {
                EVP_DigestUpdate(ctx, bytes, size);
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
    if (used != 0) EVP_DigestUpdate(ctx, framed, used);
}

HexDigest finish(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &digest_len) != 1) throw std::runtime_error("sha256 final");

    if (digest_len != 32) throw std::runtime_error("sha256 length");

    static constexpr char kHex[] = "0123456789abcdef";
    HexDigest out;
    for (unsigned int i = 0; i < digest_len; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return out;
}
}  // namespace

HexDigest hash_hex(const std::array<std::string_view, 4>& pieces, std::size_t count) {
    EVP_MD_CTX* ctx = digest_context();
    start_sha256(ctx);
    feed_pieces(ctx, std::span(pieces).first(std::min(count, pieces.size())));
    return finish(ctx);
}

std::string hash(const std::array<std::string_view, 4>& pieces, std::size_t count) {
    return std::string(view_of(hash_hex(pieces, count)));
}

DigestPrefix::DigestPrefix(std::span<const std::string_view> pieces) : state_(EVP_MD_CTX_new()) {
    if (state_ == nullptr) throw std::bad_alloc();
    start_sha256(state_);
    feed_pieces(state_, pieces);
}

DigestPrefix::DigestPrefix(DigestPrefix&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

DigestPrefix::~DigestPrefix() { EVP_MD_CTX_free(state_); }

HexDigest DigestPrefix::digest(std::span<const std::string_view> more) const {
    EVP_MD_CTX* ctx = digest_context();
    if (EVP_MD_CTX_copy_ex(ctx, state_) != 1) throw std::runtime_error("sha256 copy");
    feed_pieces(ctx, more);
    return finish(ctx);
}

}  // namespace vela
