#include "meterly_adapter_common/line_stream.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/zstd_frames.hpp"

namespace meterly_adapter_common {

namespace {

using meterly_core::line_scan::LinePrefilter;

constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;

// Bytes to fill and padding after them; the padding is zeroed once.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(std::size_t size) : bytes_(std::make_unique_for_overwrite<char[]>(size + kPadding)), size_(size) {
        std::memset(bytes_.get() + size, 0, kPadding);
    }
    char* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return bytes_ == nullptr; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// The buffer for reading chunks of the given size: two chunks, so that the cut
// line after a chunk is moved to the front only about every other chunk. The
// one for the default size is kept for the next file; a stream that starts
// while it is taken (a sink reading another file) gets a buffer of its own.
class BufferLease {
public:
    explicit BufferLease(std::size_t chunk) {
        const std::size_t size = 2 * chunk;
        if (chunk == kLineChunkSize && !shared_taken_) {
            if (shared_.empty()) shared_ = Buffer(size);
            shared_taken_ = true;
            buffer_ = &shared_;
        } else {
            own_ = Buffer(size);
            buffer_ = &own_;
        }
    }
    ~BufferLease() {
        if (buffer_ == &shared_) shared_taken_ = false;
    }
    BufferLease(const BufferLease&) = delete;
    BufferLease& operator=(const BufferLease&) = delete;

    const Buffer& buffer() const noexcept { return *buffer_; }

private:
    static thread_local Buffer shared_;
    static thread_local bool shared_taken_;
    Buffer own_;
    Buffer* buffer_ = nullptr;
};

thread_local Buffer BufferLease::shared_;
thread_local bool BufferLease::shared_taken_ = false;

// Finds the lines a prefilter lets through in a run of whole lines.
class LineFinder {
public:
    explicit LineFinder(const LinePrefilter* prefilter) : prefilter_(prefilter) {
        if (prefilter == nullptr) {
            kind_ = Kind::every_line;
            return;
        }
        const auto patterns = prefilter->patterns();
        // A pattern that is empty or spans lines is tested line by line, as written.
        const bool searchable = std::none_of(patterns.begin(), patterns.end(), [](const std::string& pattern) {
            return pattern.empty() || pattern.find('\n') != std::string::npos;
        });
        if (!searchable) {
            kind_ = Kind::each_line_tested;
        } else if (prefilter->mode() == LinePrefilter::Mode::all) {
            if (patterns.empty()) {
                kind_ = Kind::every_line;
            } else {
                // A line must hold every pattern: look for the longest, test the rest on the line.
                const auto longest =
                    std::max_element(patterns.begin(), patterns.end(),
                                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
                needles_ = patterns.subspan(static_cast<std::size_t>(longest - patterns.begin()), 1);
                confirm_ = patterns.size() > 1;
            }
        } else {
            // Any one pattern will do: the first match of any of them.
            needles_ = patterns;
        }
    }

    // Calls emit(line, index) for each line passing the prefilter in [begin,
    // end), which starts at a line and holds whole lines (the last one may lack
    // its line feed at the end of the file). `line_no` is the number of the
    // first line on entry and of the line after `end` on return.
    template <class Emit>
    void scan(const char* begin, const char* end, std::size_t& line_no, Emit&& emit) {
        if (kind_ == Kind::search) {
            search(begin, end, line_no, emit);
            return;
        }
        for (const char* p = begin; p < end;) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const std::string_view line(p, static_cast<std::size_t>((lf != nullptr ? lf : end) - p));
            if (!line.empty() && (kind_ == Kind::every_line || prefilter_->matches(line))) emit(line, line_no);
            if (lf == nullptr) break;
            ++line_no;
            p = lf + 1;
        }
    }

private:
    enum class Kind { every_line, each_line_tested, search };

    // The search counts the line feeds it passes as it goes: one pass over the
    // lines without a match, whatever the number of needles.
    template <class Emit>
    void search(const char* pos, const char* end, std::size_t& line_no, Emit& emit) {
        while (pos < end) {
            const auto found = meterly_core::line_scan::find_line_with_any(
                std::string_view(pos, static_cast<std::size_t>(end - pos)), needles_);
            line_no += found.line_feeds;
            if (found.match == std::string_view::npos) return;
            const char* const match = pos + found.match;
            const auto* lf = static_cast<const char*>(std::memchr(match, '\n', static_cast<std::size_t>(end - match)));
            const char* const line_start = pos + found.line_start;
            const std::string_view line(line_start, static_cast<std::size_t>((lf != nullptr ? lf : end) - line_start));
            if (!confirm_ || prefilter_->matches(line)) emit(line, line_no);
            if (lf == nullptr) return;
            ++line_no;
            pos = lf + 1;
        }
    }

    const LinePrefilter* prefilter_;
    Kind kind_ = Kind::search;
    std::span<const std::string> needles_;  // the prefilter's patterns searched for
    bool confirm_ = false;                  // lines with a match still need the whole prefilter
};

// The bytes of a file as stored or decompressed.
class ByteSource {
public:
    static meterly_core::Result<ByteSource> open(const LineFile& file) {
        if (file.compression == Compression::zstd) {
            auto reader = ZstdFileReader::open(file.path);
            if (!reader) return std::unexpected(std::move(reader.error()));
            return ByteSource(std::move(*reader));
        }
        auto plain = InputFile::open(file.path);
        if (!plain) return std::unexpected(std::move(plain.error()));
        return ByteSource(std::move(*plain));
    }

    meterly_core::Result<std::size_t> read(char* into, std::size_t length) {
        return zstd_ ? zstd_->read(into, length) : plain_->read(into, length);
    }

private:
    explicit ByteSource(InputFile&& plain) : plain_(std::move(plain)) {}
    explicit ByteSource(ZstdFileReader&& zstd) : zstd_(std::move(zstd)) {}
    std::optional<InputFile> plain_;
    std::optional<ZstdFileReader> zstd_;
};

}  // namespace

namespace detail {

meterly_core::Result<void> stream_lines(const LineFile& source, const meterly_core::line_scan::LinePrefilter* prefilter,
                                        LineCallback callback, void* context, std::size_t chunk_size) {
    auto file = ByteSource::open(source);
    if (!file) return std::unexpected(file.error());

    LineFinder finder(prefilter);
    const std::size_t chunk = std::max<std::size_t>(chunk_size, 1);
    const BufferLease lease(chunk);
    Buffer grown;  // while a line does not fit the leased buffer
    const Buffer* buffer = &lease.buffer();
    std::size_t begin = 0;    // the start of the first line not yet handed out
    std::size_t filled = 0;   // the end of the bytes read
    std::size_t no_lf = 0;    // the bytes from begin up to here hold no line feed
    std::size_t line_no = 0;  // the number of the line at begin
    const auto emit = [&](std::string_view line, std::size_t index) {
        const auto capacity = static_cast<std::size_t>(buffer->data() + buffer->size() + kPadding - line.data());
        callback(context, StreamedLine{line, index, capacity});
    };

    // Inside a line longer than kMaxRecordSize: its bytes are dropped as they
    // come until its line feed.
    bool skipping = false;
    while (true) {
        std::size_t room = buffer->size() - filled;
        if (begin > 0 && room < std::max<std::size_t>(chunk / 2, 1)) {
            // The cut line moves to the front only when the room runs short.
            filled -= begin;
            no_lf -= begin;
            std::memmove(buffer->data(), buffer->data() + begin, filled);
            begin = 0;
            room = buffer->size() - filled;
        }
        if (room == 0) {
            if (buffer->size() > kMaxRecordSize) {
                // The line holds more than kMaxRecordSize bytes and no line feed yet.
                skipping = true;
                filled = 0;
                no_lf = 0;
                buffer = &lease.buffer();
                grown = Buffer();
            } else {
                // One line fills the buffer: a larger one for as long as it takes,
                // at last one byte larger than the longest line that is held.
                const std::size_t doubled = buffer->size() * 2;
                try {
                    Buffer larger(doubled < kMaxRecordSize ? doubled : kMaxRecordSize + 1);
                    std::memcpy(larger.data(), buffer->data(), filled);
                    grown = std::move(larger);
                } catch (const std::bad_alloc&) {
                    return std::unexpected(
                        meterly_core::CliError::from_io(std::make_error_code(std::errc::not_enough_memory)));
                }
                buffer = &grown;
            }
            room = buffer->size() - filled;
        }
        const auto read = file->read(buffer->data() + filled, std::min(room, chunk));
        if (!read) return std::unexpected(read.error());
        if (*read == 0) break;
        filled += *read;

        char* const data = buffer->data();
        if (skipping) {
            const auto* lf = static_cast<const char*>(std::memchr(data, '\n', filled));
            if (lf == nullptr) {
                filled = 0;
                continue;
            }
            // The long line ends here: counted, never handed out.
            skipping = false;
            ++line_no;
            begin = static_cast<std::size_t>(lf + 1 - data);
            no_lf = begin;
        }
        const auto* last_lf = static_cast<const char*>(::memrchr(data + no_lf, '\n', filled - no_lf));
        if (last_lf == nullptr) {
            no_lf = filled;
            continue;
        }
        const auto whole = static_cast<std::size_t>(last_lf + 1 - data);
        finder.scan(data + begin, data + whole, line_no, emit);
        begin = whole;
        no_lf = filled;
        if (buffer == &grown && filled - begin <= lease.buffer().size() / 2) {
            // Back into the leased buffer once the cut line fits.
            filled -= begin;
            no_lf = filled;
            std::memcpy(lease.buffer().data(), data + begin, filled);
            begin = 0;
            buffer = &lease.buffer();
            grown = Buffer();
        }
    }
    if (!skipping) finder.scan(buffer->data() + begin, buffer->data() + filled, line_no, emit);
    return {};
}

}  // namespace detail

}  // namespace meterly_adapter_common
