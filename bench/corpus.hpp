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

// How a source's bytes are cut into files.
enum class Shape {
    large_files,  // sessions of every size, a few large ones (up to 24 MiB) holding most bytes
    one_file,     // the whole budget in one session file (memory checks; Qwen and Amp only)
    home,         // a realistic home: thousands of 10-200 KiB sessions, a long tail, a few large databases
};

// The sources of the large-file corpus when none are named: the fourteen it has
// always held, so its figure stays comparable from one version to the next.
std::span<const std::string_view> large_file_sources();

// The share of a realistic home's bytes that `source` holds, in parts of the
// sum over the sources written.
unsigned home_weight(std::string_view source);

struct Totals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t records = 0;        // lines of a JSON-lines log, messages of a thread
    std::uint64_t usage_records = 0;  // records the source's reader turns into usage entries
};

// Receives each generated file: its path relative to the home directory, and its bytes.
using FileSink = std::function<void(const std::filesystem::path& relative, std::string_view bytes)>;

// Generates the session files of one source, about `budget` bytes in all, cut
// into files as `shape` says.
Totals generate_source(std::string_view source, std::uint64_t seed, std::uint64_t budget, const FileSink& sink,
                       Shape shape = Shape::large_files);

// One Qwen chat file, or one Amp thread file, of at least `size` bytes.
std::string qwen_chat_file(std::uint64_t seed, std::size_t size);
std::string amp_thread_file(std::uint64_t seed, std::size_t size);

}  // namespace vela_bench::corpus
