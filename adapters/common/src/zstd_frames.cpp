#include "meterly_adapter_common/zstd_frames.hpp"

#include <zstd.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace meterly_adapter_common {

namespace {

struct FreeDctx {
    void operator()(ZSTD_DCtx* context) const noexcept { ZSTD_freeDCtx(context); }
};
using Dctx = std::unique_ptr<ZSTD_DCtx, FreeDctx>;

}  // namespace

struct ZstdDecompressor::Context {
    Dctx dctx{ZSTD_createDCtx()};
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

namespace {

meterly_core::CliError zstd_error(std::errc code) {
    return meterly_core::CliError::from_io(std::make_error_code(code));
}

}  // namespace

struct ZstdFileReader::State {
    explicit State(InputFile&& opened) : file(std::move(opened)) {}

    InputFile file;
    Dctx decoder{ZSTD_createDCtx()};
    std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(ZSTD_DStreamInSize());
    ZSTD_inBuffer in{input.get(), 0, 0};
    bool file_done = false;
    bool in_frame = false;  // input of a frame was taken and the frame is not complete
    std::uint64_t produced = 0;
};

ZstdFileReader::ZstdFileReader(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ZstdFileReader::ZstdFileReader(ZstdFileReader&&) noexcept = default;
ZstdFileReader::~ZstdFileReader() = default;

meterly_core::Result<ZstdFileReader> ZstdFileReader::open(const std::filesystem::path& path) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto state = std::make_unique<State>(std::move(*file));
    if (state->decoder == nullptr) return std::unexpected(zstd_error(std::errc::not_enough_memory));
    return ZstdFileReader(std::move(state));
}

meterly_core::Result<std::size_t> ZstdFileReader::read(char* into, std::size_t length) {
    State& s = *state_;
    ZSTD_outBuffer out{into, length, 0};
    while (true) {
        if (s.in.pos == s.in.size && !s.file_done) {
            const auto got = s.file.read(s.input.get(), ZSTD_DStreamInSize());
            if (!got) return std::unexpected(std::move(got.error()));
            s.in = ZSTD_inBuffer{s.input.get(), *got, 0};
            s.file_done = *got == 0;
        }
        const std::size_t taken = s.in.pos;
        const std::size_t result = ZSTD_decompressStream(s.decoder.get(), &out, &s.in);
        if (ZSTD_isError(result)) return std::unexpected(zstd_error(std::errc::illegal_byte_sequence));
        // A frame is open while the decoder wants more of it; output still to
        // flush from a frame keeps it open too.
        if (result == 0) {
            s.in_frame = false;
        } else if (s.in.pos != taken || out.pos > 0) {
            s.in_frame = true;
        }
        if (out.pos > 0) {
            s.produced += out.pos;
            if (s.produced > kMaxDecompressedSize) return std::unexpected(zstd_error(std::errc::file_too_large));
            return out.pos;
        }
        if (s.file_done && s.in.pos == s.in.size) {
            if (s.in_frame) return std::unexpected(zstd_error(std::errc::illegal_byte_sequence));
            return 0;
        }
    }
}

}  // namespace meterly_adapter_common
