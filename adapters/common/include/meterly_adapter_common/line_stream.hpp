#pragma once
// Reading a JSON-lines file as a stream of candidate lines.
//
// The file is read once, front to back, through one reused buffer of fixed size:
// a line cut by the end of a chunk is carried over to the next one, and a line
// longer than the buffer grows a buffer for that line only, so memory does not
// grow with the file. A line longer than kMaxRecordSize (files.hpp) is never
// held: its bytes are dropped as they are read, and it is skipped as a
// malformed line is (it keeps its line number). Within each chunk the prefilter's pattern is searched for
// once over the whole chunk, and only the lines around its matches are located;
// line numbers come from counting the line feeds between them.
//
// A file may also be read as zstd frames (a ".zst" file), decompressed as it is
// read into the same buffer: the lines are those of the decompressed text.
//
// Line rules: lines are numbered from 0, every line counted (empty ones too); a
// carriage return before the line feed stays part of the line; the bytes after
// the last line feed are the last line; empty lines are never handed out.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "meterly_adapter_common/files.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/line_scan.hpp"

namespace meterly_adapter_common {

// How a file's bytes hold its lines.
enum class Compression {
    none,
    zstd,  // one or more zstd frames, read as ZstdFileReader does (zstd_frames.hpp)
};

// A file to stream: its path (borrowed) and how it is stored. A path alone is
// an uncompressed file.
struct LineFile {
    LineFile(const std::filesystem::path& file, Compression how = Compression::none) : path(file), compression(how) {}
    const std::filesystem::path& path;
    Compression compression;
};

// A line handed out by stream_lines.
struct StreamedLine {
    std::string_view text;  // without its line feed
    std::size_t index;      // its line number
    std::size_t capacity;   // bytes readable from text.data(), at least text.size() + SIMDJSON_PADDING
};

// The size of a read: whole chunks stay in the core's cache. The reused buffer
// holds two, so that a line cut by the end of a chunk is moved to the front only
// when the room after it runs short, not after every chunk.
inline constexpr std::size_t kLineChunkSize = std::size_t{256} << 10;

namespace detail {

using LineCallback = void (*)(void* context, const StreamedLine& line);

meterly_core::Result<void> stream_lines(const LineFile& file, const meterly_core::line_scan::LinePrefilter* prefilter,
                                        LineCallback callback, void* context, std::size_t chunk_size);

}  // namespace detail

// Calls sink(const StreamedLine&) for every non-empty line of the file that
// passes the prefilter (every one when there is none), in file order. An error
// when the file cannot be opened or a read fails, possibly after some lines were
// handed out: the caller then drops what it gathered, so that a file read only
// in part counts as unreadable (so does compressed data that is damaged or cut
// short). `chunk_size` is for tests.
template <class Sink>
meterly_core::Result<void> stream_lines(const LineFile& file, const meterly_core::line_scan::LinePrefilter* prefilter,
                                        Sink&& sink, std::size_t chunk_size = kLineChunkSize) {
    using SinkType = std::remove_reference_t<Sink>;
    return detail::stream_lines(
        file, prefilter, [](void* context, const StreamedLine& line) { (*static_cast<SinkType*>(context))(line); },
        const_cast<void*>(static_cast<const void*>(std::addressof(sink))), chunk_size);
}

}  // namespace meterly_adapter_common
