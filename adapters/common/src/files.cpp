#include "meterly_adapter_common/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace meterly_adapter_common {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// True when the file name's extension (text after its last dot; a name whose
// only dot is its first byte has none) is one of `extensions`.
bool has_extension(std::string_view name, std::span<const std::string_view> extensions) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// Guards against pathological nesting; real data is never this deep.
constexpr unsigned kMaxDirectoryDepth = 512;

// Lists directories with getdents64 into a buffer of each depth's own, and opens
// each subdirectory relative to its parent's descriptor: per directory one open,
// the listing and one close, no path looked up from the root again and no stat
// (readdir's opendir adds an fstat, and a path open walks every component).
class DirectoryWalk {
public:
    DirectoryWalk(std::span<const std::string_view> extensions, std::vector<std::filesystem::path>& out)
        : extensions_(extensions), out_(out) {}

    void walk(const std::string& root) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        path_ = root;
        list(Descriptor{fd}, 0);
    }

private:
    static constexpr std::size_t kListingSize = std::size_t{32} << 10;

    // `path_` is the directory's path on entry and on return.
    void list(const Descriptor& dir, unsigned depth) {
        if (buffers_.size() <= depth) buffers_.push_back(std::make_unique_for_overwrite<char[]>(kListingSize));
        char* const listing = buffers_[depth].get();
        const std::size_t base = path_.size();
        while (true) {
            const ssize_t got = ::getdents64(dir.fd, listing, kListingSize);
            if (got <= 0) break;
            for (std::size_t offset = 0; offset < static_cast<std::size_t>(got);) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(listing + offset);
                offset += entry->d_reclen;
                const std::string_view name(entry->d_name);
                if (name == "." || name == "..") continue;
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st {};
                    if (::fstatat(dir.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
                }
                const bool wanted_file = type == DT_REG && has_extension(name, extensions_);
                if (type != DT_DIR && !wanted_file) continue;
                path_.resize(base);
                if (path_.empty() || path_.back() != '/') path_.push_back('/');
                path_.append(name);
                if (wanted_file) {
                    out_.emplace_back(path_);
                } else if (depth < kMaxDirectoryDepth) {
                    const int child =
                        ::openat(dir.fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                    if (child >= 0) list(Descriptor{child}, depth + 1);
                }
            }
        }
        path_.resize(base);
    }

    std::span<const std::string_view> extensions_;
    std::vector<std::filesystem::path>& out_;
    std::string path_;
    std::vector<std::unique_ptr<char[]>> buffers_;  // one listing buffer per depth
};

// The storage of a dropped FileBytes, kept for the next file read, up to this
// size (the line reader's chunk): most session files are smaller, and a kept
// buffer adds its size to the peak memory for the rest of the run (keeping up
// to 16 MiB raised the peak by 8 MiB on the large-file benchmark home).
constexpr std::size_t kKeptStorage = std::size_t{256} << 10;
// The smallest storage handed out, so that a run of small files shares one.
constexpr std::size_t kMinStorage = std::size_t{64} << 10;

struct SpareStorage {
    char* bytes = nullptr;
    std::size_t allocated = 0;
    ~SpareStorage() {
        delete[] bytes;
        bytes = nullptr;
        allocated = SIZE_MAX;  // storage dropped after this thread's end is freed, not kept
    }
};
thread_local SpareStorage spare;

}  // namespace

void detail::RecycleFileStorage::operator()(char* bytes) const noexcept {
    if (allocated <= kKeptStorage && allocated > spare.allocated) {
        delete[] spare.bytes;
        spare.bytes = bytes;
        spare.allocated = allocated;
    } else {
        delete[] bytes;
    }
}

FileBytes::Storage FileBytes::storage_for(std::size_t size) {
    if (spare.bytes != nullptr && spare.allocated >= size) {
        Storage storage(std::exchange(spare.bytes, nullptr), detail::RecycleFileStorage{spare.allocated});
        spare.allocated = 0;
        return storage;
    }
    const std::size_t allocated = std::max(size, kMinStorage);
    return Storage(new char[allocated + kPadding], detail::RecycleFileStorage{allocated});
}

FileBytes FileBytes::copy_of(std::string_view bytes) {
    FileBytes file;
    file.data_ = storage_for(bytes.size());
    if (!bytes.empty()) std::memcpy(file.data_.get(), bytes.data(), bytes.size());
    std::memset(file.data_.get() + bytes.size(), 0, kPadding);
    file.size_ = bytes.size();
    return file;
}

meterly_core::Result<InputFile> InputFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer (it is then refused as
    // not a regular file); it changes nothing for regular files.
    Descriptor fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (fd.fd < 0) return std::unexpected(meterly_core::CliError::from_io(last_error()));
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) return std::unexpected(meterly_core::CliError::from_io(last_error()));
    if (S_ISDIR(st.st_mode)) {
        return std::unexpected(meterly_core::CliError::from_io(std::make_error_code(std::errc::is_a_directory)));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(meterly_core::CliError::from_io(std::make_error_code(std::errc::invalid_argument)));
    }
    InputFile file(fd.fd, static_cast<std::size_t>(st.st_size));
    fd.fd = -1;
    return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), consumed_(other.consumed_) {}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

meterly_core::Result<std::size_t> InputFile::read(char* into, std::size_t length) {
    length = std::min(length, size_ - consumed_);
    if (length == 0) return 0;
    while (true) {
        const ssize_t n = ::read(fd_, into, length);
        if (n >= 0) {
            // 0: the file shrank while being read; what was there is kept.
            if (n == 0) consumed_ = size_;
            consumed_ += static_cast<std::size_t>(n);
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) return std::unexpected(meterly_core::CliError::from_io(last_error()));
    }
}

meterly_core::Result<void> read_file_into(const std::filesystem::path& path, FileBytes& into) {
    into.size_ = 0;
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    const std::size_t expected = file->size();
    if (expected > kMaxRecordSize) {
        return std::unexpected(meterly_core::CliError::from_io(std::make_error_code(std::errc::file_too_large)));
    }
    if (into.data_ == nullptr || into.data_.get_deleter().allocated < expected) {
        try {
            into.data_ = FileBytes::storage_for(expected);
        } catch (const std::bad_alloc&) {
            // A file too large to hold costs only its own entries.
            into.data_.reset();
            return std::unexpected(meterly_core::CliError::from_io(std::make_error_code(std::errc::not_enough_memory)));
        }
    }
    std::size_t filled = 0;
    while (filled < expected) {
        const auto n = file->read(into.data_.get() + filled, expected - filled);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;  // the file shrank while being read: keep what was there
        filled += *n;
    }
    // Zero padding after the bytes read.
    std::memset(into.data_.get() + filled, 0, FileBytes::kPadding);
    into.size_ = filled;
    return {};
}

meterly_core::Result<FileBytes> read_file(const std::filesystem::path& path) {
    FileBytes file;
    if (auto read = read_file_into(path, file); !read) return std::unexpected(read.error());
    return file;
}

void collect_files_with_extension(const std::filesystem::path& dir, std::string_view extension,
                                  std::vector<std::filesystem::path>& out) {
    collect_files_with_extensions(dir, std::span<const std::string_view>(&extension, 1), out);
}

void collect_files_with_extensions(const std::filesystem::path& dir, std::span<const std::string_view> extensions,
                                   std::vector<std::filesystem::path>& out) {
    DirectoryWalk(extensions, out).walk(dir.native());
}

}  // namespace meterly_adapter_common
