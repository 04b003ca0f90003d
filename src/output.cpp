/*
 * Sends output to a file descriptor, directly through FdSink or in batches through OutputBuffer.
 * OutputBuffer holds up to kCapacity bytes and hands them to its sink when that limit would be
 * passed or on flush.
 */
#include "output.hpp"

#include <unistd.h>

#include <cerrno>

namespace vela {

// Loops because write may take only part of the bytes. EINTR retries, and a zero-byte write is
// reported as io_error so the loop cannot spin forever.
WriteResult FdSink::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::generic_category()));
        }
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

WriteResult FdSink::flush() {
    // Writes go straight to the descriptor; nothing is held back.
    return {};
}

WriteResult OutputBuffer::write(std::string_view bytes) {
    // The buffer is emptied even when writing it fails. Bytes of kCapacity or more then bypass the
    // buffer.
    if (buffer_.size() + bytes.size() > kCapacity) {
        if (!buffer_.empty()) {
            auto written = sink_.write_all(buffer_);
            buffer_.clear();
            if (!written) return written;
        }
        if (bytes.size() >= kCapacity) return sink_.write_all(bytes);
    }
    buffer_.append(bytes);
    return {};
}

// Writes and drops the complete lines before line_start. If what remains still reaches kCapacity,
// it is written whole. On any failure the whole buffer is discarded.
WriteResult OutputBuffer::pass_on_overflow(std::size_t line_start) {
    if (line_start != 0) {
        auto written = sink_.write_all(std::string_view(buffer_).substr(0, line_start));
        buffer_.erase(0, line_start);
        if (!written) {
            buffer_.clear();
            return written;
        }
    }
    if (buffer_.size() >= kCapacity) {
        auto written = sink_.write_all(buffer_);
        buffer_.clear();
        return written;
    }
    return {};
}

WriteResult OutputBuffer::flush() {
    if (!buffer_.empty()) {
        auto written = sink_.write_all(buffer_);
        buffer_.clear();
        if (!written) return written;
    }
    return sink_.flush();
}

}  // namespace vela
