#pragma once
// Finding and reading an agent's files.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_common {

// The largest record the reader holds in memory: one line of a JSON-lines file,
// or one whole JSON document (a file read whole, a document kept in a database
// column). Agents write records far smaller (a long tool output or an embedded
// image is a few MiB); anything larger is not usage data worth the memory. A
// longer line is skipped like a malformed line, and the file's other lines are
// still read; a larger document cannot be read, which costs its own entries
// and nothing else. The reader's memory is then bounded by a small multiple of
// this: the record's bytes, and the JSON parser's index over them (reserved at
// about five bytes per byte, touched only where the text has structure).
inline constexpr std::size_t kMaxRecordSize = std::size_t{256} << 20;

namespace detail {

// Drops a file buffer into a per-thread spare, so that reading file after file
// allocates only while files grow.
struct RecycleFileStorage {
    std::size_t allocated = 0;  // bytes held before the padding
    void operator()(char* bytes) const noexcept;
};

}  // namespace detail

// A file's whole content, followed by at least kPadding readable zero bytes so
// that any line of it can be handed to the JSON parser without a copy.
class FileBytes {
public:
    static constexpr std::size_t kPadding = 64;

    FileBytes() = default;
    static FileBytes copy_of(std::string_view bytes);

    std::string_view view() const noexcept { return {data_.get(), size_}; }
    const char* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // Bytes readable from `p` on, padding included (for the parser's bound checks).
    std::size_t capacity_from(const char* p) const noexcept {
        return static_cast<std::size_t>(data_.get() + size_ + kPadding - p);
    }

private:
    friend meterly_core::Result<void> read_file_into(const std::filesystem::path& path, FileBytes& into);

    using Storage = std::unique_ptr<char[], detail::RecycleFileStorage>;
    // Storage for at least `size` bytes and the padding: the spare when it is large enough.
    static Storage storage_for(std::size_t size);

    Storage data_;
    std::size_t size_ = 0;
};

// A regular file opened read-only, read front to back, closed on destruction.
class InputFile {
public:
    // Opens without waiting (a FIFO is refused, never waited on); a directory or
    // other non-regular file is an error.
    static meterly_core::Result<InputFile> open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    // The size when opened. Reading stops there, so a file that grows meanwhile
    // reads as it was.
    std::size_t size() const noexcept { return size_; }

    // Reads up to `length` bytes into `into`: 0 once the size when opened is read
    // or when the file shrank.
    meterly_core::Result<std::size_t> read(char* into, std::size_t length);

private:
    InputFile(int fd, std::size_t size) noexcept : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::size_t size_ = 0;
    std::size_t consumed_ = 0;
};

// Reads a regular file whole, read-only, in one pass. A directory or other
// non-regular file is an error, and so is a file larger than kMaxRecordSize
// (std::errc::file_too_large), which is not read at all.
meterly_core::Result<FileBytes> read_file(const std::filesystem::path& path);

// The same into a buffer kept across files: its storage is reused whenever it is
// large enough, so reading document after document allocates only for the
// largest. On error `into` holds no bytes.
meterly_core::Result<void> read_file_into(const std::filesystem::path& path, FileBytes& into);

// Appends to `out` every regular file below `dir` (recursively, depth-first, in
// directory order) whose extension equals `extension` byte for byte. Symbolic
// links are never followed (`dir` itself may be one); every error skips
// silently. Each directory is opened relative to its parent's descriptor.
void collect_files_with_extension(const std::filesystem::path& dir, std::string_view extension,
                                  std::vector<std::filesystem::path>& out);

// The same for files whose extension is any of `extensions`, in one walk.
void collect_files_with_extensions(const std::filesystem::path& dir, std::span<const std::string_view> extensions,
                                   std::vector<std::filesystem::path>& out);

// Calls read_one for each file (a path, or a record naming one) in order and
// returns the results in file order.
template <class File, class ReadOne>
auto read_each(const std::vector<File>& files, ReadOne&& read_one) -> std::vector<decltype(read_one(files.front()))> {
    std::vector<decltype(read_one(files.front()))> results;
    results.reserve(files.size());
    for (const auto& file : files) results.push_back(read_one(file));
    return results;
}

}  // namespace meterly_adapter_common
