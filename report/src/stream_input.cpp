/*
 * Reads a descriptor to its end and hands each block to a ReaderStream as it arrives, so this side
 * holds at most one 64 KiB block at a time; feed_file opens a path for this and closes it
 * afterwards.
 */
#include "stream_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vela_report {

std::expected<void, StreamError> feed_all(int fd, ReaderStream& stream, std::string_view name) {
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (auto fed = stream.feed(std::string_view(buf, static_cast<std::size_t>(n))); !fed) return fed;
        } else if (n == 0) {
            return {};
        } else if (errno != EINTR) {
            return std::unexpected(StreamError{StreamError::Kind::source, "cannot read " + std::string(name)});
        }
    }
}

std::expected<void, StreamError> feed_file(const std::string& path, ReaderStream& stream) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(StreamError{StreamError::Kind::source, "cannot read " + path});
    auto fed = feed_all(fd, stream, path);
    ::close(fd);
    return fed;
}

}  // namespace vela_report
