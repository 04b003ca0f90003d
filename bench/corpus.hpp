#pragma once
// Synthetic agent session logs, in the agents' own file layouts, for benchmarks.
// The same seed always gives the same bytes.
//
// Proportions aim at what real logs look like: most lines carry long user, tool
// and assistant text and no usage, about one line in five carries usage, many
// sessions are small while a few large ones hold most of the bytes, and about one
// model name in eight is one the price catalog does not know.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vela_bench::corpus {

// The sources the generator knows, in the order make_corpus writes them.
std::span<const std::string_view> sources();
bool is_source(std::string_view name);

struct Totals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t records = 0;        // lines of a JSON-lines log, messages of a thread
    std::uint64_t usage_records = 0;  // records the source's reader turns into usage entries
};

// Receives each generated file: its path relative to the home directory, and its bytes.
using FileSink = std::function<void(const std::filesystem::path& relative, std::string_view bytes)>;

// Generates the session files of one source, about `budget` bytes in all; with
// `one_file`, a single session file of that size (for checking memory use).
Totals generate_source(std::string_view source, std::uint64_t seed, std::uint64_t budget, const FileSink& sink,
                       bool one_file = false);

// One Qwen chat file, or one Amp thread file, of at least `size` bytes.
std::string qwen_chat_file(std::uint64_t seed, std::size_t size);
std::string amp_thread_file(std::uint64_t seed, std::size_t size);

}  // namespace vela_bench::corpus
