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
    // Writes a line and a newline as write() would, the line made in the
    // buffer itself by `make(std::string&)`, which appends it to the string it
    // is given; the line's length with its newline.
    template <class Make>
    std::expected<std::size_t, std::error_code> write_line(Make&& make) {
        const std::size_t start = buffer_.size();
        make(buffer_);
        buffer_.push_back('\n');
        const std::size_t length = buffer_.size() - start;
        if (buffer_.size() > kCapacity) {
            if (auto written = pass_on_overflow(start); !written) return std::unexpected(written.error());
        }
        return length;
    }
    // Writes out the buffer, then flushes the sink.
    WriteResult flush();

private:
    // After a line from `line_start` on made the buffer overflow: what came
    // before the line goes out, and so does the line when it fills the buffer alone.
    WriteResult pass_on_overflow(std::size_t line_start);

    ByteSink& sink_;
    std::string buffer_;
};

}  // namespace vela
