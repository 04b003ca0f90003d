#include "meterly_adapter_common/zstd_frames.hpp"

#include <zstd.h>

#include <algorithm>

namespace meterly_adapter_common {

struct ZstdDecompressor::Context {
    struct Free {
        void operator()(ZSTD_DCtx* context) const noexcept { ZSTD_freeDCtx(context); }
    };
    std::unique_ptr<ZSTD_DCtx, Free> dctx{ZSTD_createDCtx()};
};

ZstdDecompressor::ZstdDecompressor(std::size_t max_size) : context_(std::make_unique<Context>()), max_size_(max_size) {}

ZstdDecompressor::~ZstdDecompressor() = default;

bool ZstdDecompressor::decompress(std::string_view compressed, std::string& out) {
    out.clear();
    ZSTD_DCtx* dctx = context_->dctx.get();
    if (dctx == nullptr || compressed.empty()) return false;
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);

    // The buffer may grow to one byte past the bound: filling that byte proves
    // the data too large without decompressing the rest of it. Its bytes are
    // left as they are until decompressed into.
    const std::size_t limit = max_size_ + 1;
    const auto resize = [&out](std::size_t size) {
        out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    };
    // A frame that states its size, with room for all of it, is decompressed in
    // one step straight into the buffer; one byte more shows whether more follows.
    const unsigned long long stated = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    std::size_t produced = 0;
    resize(stated < limit ? static_cast<std::size_t>(stated) + 1
                          : std::min(limit, std::max<std::size_t>(compressed.size() * 4, 4096)));
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= limit) return false;
            resize(std::min(limit, std::max<std::size_t>(out.size() * 2, 4096)));
        }
        ZSTD_outBuffer output{out.data() + produced, out.size() - produced, 0};
        const std::size_t result = ZSTD_decompressStream(dctx, &output, &in);
        if (ZSTD_isError(result)) return false;
        produced += output.pos;
        const bool input_used = in.pos == in.size;
        if (result == 0 && input_used) break;  // the last frame is complete
        // Out of input with room left in the output: the frame is cut short.
        if (input_used && output.pos < output.size) return false;
    }
    if (produced > max_size_) return false;
    out.resize(produced);
    return true;
}

}  // namespace meterly_adapter_common
