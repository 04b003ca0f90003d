#pragma once
// Standard output behind a fixed-size buffer.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace vela {

using WriteResult = std::expected<void, std::error_code>;

// Where the reader's bytes finally go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual WriteResult write_all(std::string_view bytes) = 0;
    virtual WriteResult flush() { return {}; }
};

// A file descriptor (standard output in the reader).
class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    WriteResult write_all(std::string_view bytes) override;
    WriteResult flush() override;

private:
    int fd_;
};

// Collects everything in memory (tests).
class StringSink final : public ByteSink {
public:
    WriteResult write_all(std::string_view bytes) override {
        text += bytes;
        return {};
    }
    std::string text;
};

// Buffers writes and passes them on when a write does not fit and on flush.
class OutputBuffer {
public:
    static constexpr std::size_t kCapacity = 8192;

    explicit OutputBuffer(ByteSink& sink) : sink_(sink) { buffer_.reserve(kCapacity); }

    WriteResult write(std::string_view bytes);
    // Writes out the buffer, then flushes the sink.
    WriteResult flush();

private:
    ByteSink& sink_;
    std::string buffer_;
};

}  // namespace vela
