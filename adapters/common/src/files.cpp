#include "meterly_adapter_common/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// A directory stream closed when it goes out of scope.
struct DirStream {
    DIR* dir = nullptr;
    ~DirStream() {
        if (dir != nullptr) ::closedir(dir);
    }
};

// True when the file name's extension (text after its last dot; a name whose
// only dot is its first byte has none) equals `extension`.
bool has_extension(std::string_view name, std::string_view extension) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == extension;
}

void collect(const std::string& dir, std::string_view extension, std::vector<std::filesystem::path>& out,
             unsigned depth) {
    // Guards against pathological nesting; real data is never this deep.
    if (depth > 512) return;
    DirStream stream{::opendir(dir.c_str())};
    if (stream.dir == nullptr) return;
    std::string child;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(stream.dir);
        if (entry == nullptr) return;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        child.assign(dir);
        if (child.empty() || child.back() != '/') child.push_back('/');
        child.append(name);

        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(child.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                type = DT_DIR;
            } else if (S_ISREG(st.st_mode)) {
                type = DT_REG;
            } else {
                continue;
            }
        }
        if (type == DT_DIR) {
            collect(child, extension, out, depth + 1);
        } else if (type == DT_REG && has_extension(name, extension)) {
            out.emplace_back(child);
        }
    }
}

}  // namespace

FileBytes FileBytes::copy_of(std::string_view bytes) {
    FileBytes file;
    file.data_ = std::make_unique<char[]>(bytes.size() + kPadding);  // value-initialised: zero padding
    if (!bytes.empty()) std::memcpy(file.data_.get(), bytes.data(), bytes.size());
    file.size_ = bytes.size();
    file.allocated_ = bytes.size();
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
    if (into.data_ == nullptr || into.allocated_ < expected) {
        try {
            into.data_ = std::make_unique_for_overwrite<char[]>(expected + FileBytes::kPadding);
            into.allocated_ = expected;
        } catch (const std::bad_alloc&) {
            // A file too large to hold costs only its own entries.
            into.data_.reset();
            into.allocated_ = 0;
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
    collect(dir.native(), extension, out, 0);
}

}  // namespace meterly_adapter_common
