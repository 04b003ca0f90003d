#pragma once
// Test helper: a fresh directory under the system's temporary directory, removed
// with everything in it when the object goes out of scope.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace meterly_test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "meterly-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Writes a file below the directory, creating its parents; returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return file;
    }

    // A piece of a sparse file: bytes, or a run of zero bytes that takes no disk
    // space (a hole).
    using SparsePiece = std::variant<std::string_view, std::uintmax_t>;

    // Writes the pieces one after another; returns the file's path. A run of
    // zero bytes holds no line feed, so it makes a line as long as the run in no
    // time and no disk space.
    std::filesystem::path write_sparse(const std::filesystem::path& relative,
                                       std::initializer_list<SparsePiece> pieces) const {
        const std::filesystem::path file = write(relative, "");
        std::uintmax_t size = 0;
        for (const SparsePiece& piece : pieces) {
            if (const auto* bytes = std::get_if<std::string_view>(&piece)) {
                std::ofstream(file, std::ios::binary | std::ios::app)
                    .write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
                size += bytes->size();
            } else {
                size += std::get<std::uintmax_t>(piece);
                std::filesystem::resize_file(file, size);
            }
        }
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace meterly_test
