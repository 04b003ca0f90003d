#pragma once
// Decompressing zstd data: a blob held in a database column, with a bound on
// the decompressed size so that a small hostile blob cannot exhaust memory;
// and a compressed file, decompressed a piece at a time as it is read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "meterly_adapter_common/files.hpp"
#include "meterly_core/error.hpp"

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

// A file of one or more zstd frames, decompressed as it is read: memory stays
// at the decoder's window and one input buffer however large the file.
class ZstdFileReader {
public:
    // Decompressed data beyond this is refused (std::errc::file_too_large): a
    // few bytes of frames can stand for terabytes, which would take hours to
    // read through; no agent writes a log of this size.
    static constexpr std::uint64_t kMaxDecompressedSize = std::uint64_t{16} << 30;

    // Opens the file as InputFile does.
    static meterly_core::Result<ZstdFileReader> open(const std::filesystem::path& path);

    ZstdFileReader(ZstdFileReader&&) noexcept;
    ZstdFileReader& operator=(ZstdFileReader&&) = delete;
    ~ZstdFileReader();

    // Decompresses up to `length` (> 0) bytes into `into`: 0 at the end of the
    // last frame. An error (std::errc::illegal_byte_sequence) for bytes that are
    // no zstd frame or a frame cut short by the end of the file; an empty file
    // holds no frame and no bytes.
    meterly_core::Result<std::size_t> read(char* into, std::size_t length);

private:
    struct State;
    explicit ZstdFileReader(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

}  // namespace meterly_adapter_common
