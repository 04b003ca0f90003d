// ZstdDecompressor (adapters/common/zstd_frames.hpp) on arbitrary bytes with a
// small bound: it never yields more than the bound. The input, compressed as one
// frame and as two, decompresses back to itself when it fits the bound and is
// refused when it does not.

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "meterly_adapter_common/zstd_frames.hpp"

namespace {

constexpr std::size_t kBound = 1024;

std::string compress(std::string_view bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1);
    if (ZSTD_isError(size)) std::abort();
    out.resize(size);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static meterly_adapter_common::ZstdDecompressor decompressor(kBound);
    static std::string out;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (decompressor.decompress(bytes, out) && out.size() > kBound) std::abort();

    const std::size_t half = size / 2;
    const std::string one = compress(bytes);
    const std::string two = compress(bytes.substr(0, half)) + compress(bytes.substr(half));
    for (const std::string& frames : {one, two}) {
        const bool ok = decompressor.decompress(frames, out);
        if (ok != (size <= kBound) || (ok && out != bytes)) std::abort();
    }
    return 0;
}
