#pragma once
// Reader output from a file or standard input, fed to a ReaderStream in blocks
// as it is read.

#include <expected>
#include <string>
#include <string_view>

#include "reader_stream.hpp"

namespace vela_report {

// Feeds everything `fd` holds; `name` is what a read error names ("cannot read
// <name>").
std::expected<void, StreamError> feed_all(int fd, ReaderStream& stream, std::string_view name);

// The same for the file at `path`.
std::expected<void, StreamError> feed_file(const std::string& path, ReaderStream& stream);

}  // namespace vela_report
