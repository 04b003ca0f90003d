#include "hash.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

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
}  // namespace

HexDigest hash_hex(const std::array<std::string_view, 4>& pieces, std::size_t count) {
    EVP_MD_CTX* ctx = digest_context();
    // Fetched once: fetching the digest implicitly on every init costs more than the digest.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (sha256 == nullptr || EVP_DigestInit_ex2(ctx, sha256, nullptr) != 1) throw std::runtime_error("sha256 init");
    for (std::size_t i = 0; i < count && i < pieces.size(); ++i) {
        const std::uint64_t len = pieces[i].size();
        unsigned char prefix[8];
        for (int b = 0; b < 8; ++b) prefix[b] = static_cast<unsigned char>(len >> (56 - 8 * b));
        EVP_DigestUpdate(ctx, prefix, sizeof prefix);
        EVP_DigestUpdate(ctx, pieces[i].data(), pieces[i].size());
    }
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

std::string hash(const std::array<std::string_view, 4>& pieces, std::size_t count) {
    return std::string(view_of(hash_hex(pieces, count)));
}

}  // namespace vela
