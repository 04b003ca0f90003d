#pragma once
// Decompressing zstd data held in a database column, with a bound on the
// decompressed size so that a small hostile blob cannot exhaust memory.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace meterly_adapter_common {

class ZstdDecompressor {
public:
    // Data that decompresses to more than `max_size` bytes is refused.
    explicit ZstdDecompressor(std::size_t max_size);
    ~ZstdDecompressor();
    ZstdDecompressor(const ZstdDecompressor&) = delete;
    ZstdDecompressor& operator=(const ZstdDecompressor&) = delete;

    // Decompresses one or more complete zstd frames into `out` (replacing its
    // content, reusing its capacity). False for empty input, data that is not
    // zstd, a truncated frame, trailing bytes that are no frame, or output beyond
    // the bound; `out` then holds nothing useful.
    bool decompress(std::string_view compressed, std::string& out);

private:
    struct Context;
    std::unique_ptr<Context> context_;
    std::size_t max_size_;
};

}  // namespace meterly_adapter_common
