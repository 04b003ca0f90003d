// A file that holds the current fuzz input, for readers that take a path.
//
// The file lives in a private directory under $TMPDIR (or /tmp), named as the
// reader expects its files to be named; each input rewrites it in place through
// one descriptor kept open (a file truncated and closed again and again would
// be flushed to disk each time, which made file targets several times slower).
// The directory and file are removed when the process ends normally.

#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vela_fuzz {

class FuzzFile {
public:
    // `relative` is the file's path inside the private directory, e.g.
    // "projects/demo/chats/session.jsonl"; its parent directories are created.
    explicit FuzzFile(std::string_view relative) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vela-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        path_ = root_ / std::filesystem::path(relative);
        std::filesystem::create_directories(path_.parent_path());
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) std::abort();
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;
    ~FuzzFile() {
        ::close(fd_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Replaces the file's content with the input and returns its path.
    const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) std::abort();
        return path_;
    }

    // Writes a fixed file beside the input, e.g. one the reader opens next to it;
    // `relative` is again a path inside the private directory.
    void put(std::string_view relative, std::string_view content) const {
        const std::filesystem::path path = root_ / std::filesystem::path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) std::abort();
        if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file) != content.size()) std::abort();
        if (std::fclose(file) != 0) std::abort();
    }

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path root_;
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace vela_fuzz
