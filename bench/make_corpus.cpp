// make_corpus: writes a synthetic home directory of agent session logs, in the
// agents' own layouts, for the reader's end-to-end benchmark.
//
//     make_corpus --out DIR --size 1GiB [--seed N] [--sources qwen,amp] [--one-file | --realistic] [--reuse]
//     make_corpus --list-sources [--realistic]
//
// Without a kind, the large-file corpus: an equal share per source, sessions of
// every size with a few large ones holding most bytes; its sources are by default
// the fourteen it has always held. --realistic writes a realistic home instead:
// all eighteen sources, each its own share of the bytes, thousands of sessions of
// 10-200 KiB, a long tail of larger ones and a few dozen databases. --one-file
// writes each source's share as one session file (memory checks).
// The same arguments always give the same bytes. Everything is written below DIR
// and nowhere else; DIR must be new, empty, or a corpus this program wrote before
// (it then replaces that corpus). With --reuse, a complete corpus written before
// with the same arguments is kept as it is.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "corpus.hpp"

namespace fs = std::filesystem;
namespace corpus = vela_bench::corpus;

namespace {

constexpr std::string_view kMarkerName = ".vela-bench-corpus";
// 3: the databases' tables come from the test fixtures' schema files (same rows).
// 4: Codex threads of several MiB in the realistic home.
constexpr int kGeneratorVersion = 4;

struct Options {
    fs::path out;
    std::uint64_t size = 0;
    std::uint64_t seed = 1;
    bool reuse = false;
    corpus::Shape shape = corpus::Shape::large_files;
    std::vector<std::string> sources;
};

std::span<const std::string_view> default_sources(corpus::Shape shape) {
    return shape == corpus::Shape::home ? corpus::sources() : corpus::large_file_sources();
}

std::optional<std::uint64_t> parse_size(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    const std::string_view unit(end, text.data() + text.size() - end);
    struct Unit {
        std::string_view name;
        std::uint64_t factor;
    };
    static constexpr Unit kUnits[] = {{"", 1},
                                      {"B", 1},
                                      {"K", 1ULL << 10},
                                      {"KiB", 1ULL << 10},
                                      {"KB", 1000},
                                      {"M", 1ULL << 20},
                                      {"MiB", 1ULL << 20},
                                      {"MB", 1000'000},
                                      {"G", 1ULL << 30},
                                      {"GiB", 1ULL << 30},
                                      {"GB", 1000'000'000}};
    for (const auto& u : kUnits) {
        if (unit == u.name) return value * u.factor;
    }
    return std::nullopt;
}

[[noreturn]] void usage_error(std::string_view message) {
    std::cerr << "make_corpus: " << message << "\n"
              << "usage: make_corpus --out DIR --size SIZE[KiB|MiB|GiB] [--seed N] [--sources qwen,amp]"
                 " [--one-file | --realistic] [--reuse]\n       make_corpus --list-sources [--realistic]\n";
    std::exit(2);
}

Options parse_args(int argc, char** argv) {
    Options options;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--reuse") {
            options.reuse = true;
            continue;
        }
        if (arg == "--one-file" || arg == "--realistic") {
            if (options.shape != corpus::Shape::large_files)
                usage_error("--one-file and --realistic exclude each other");
            options.shape = arg == "--one-file" ? corpus::Shape::one_file : corpus::Shape::home;
            continue;
        }
        if (arg == "--list-sources") {
            list = true;
            continue;
        }
        if (i + 1 >= argc) usage_error("missing value after " + std::string(arg));
        const std::string_view value = argv[++i];
        if (arg == "--out") {
            options.out = value;
        } else if (arg == "--size") {
            const auto size = parse_size(value);
            if (!size || *size == 0) usage_error("bad size " + std::string(value));
            options.size = *size;
        } else if (arg == "--seed") {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.seed);
            if (ec != std::errc() || end != value.data() + value.size()) usage_error("bad seed");
        } else if (arg == "--sources") {
            options.sources.clear();
            std::size_t start = 0;
            while (start <= value.size()) {
                const auto comma = std::min(value.find(',', start), value.size());
                const auto name = value.substr(start, comma - start);
                if (!corpus::is_source(name)) usage_error("unknown source " + std::string(name));
                options.sources.emplace_back(name);
                start = comma + 1;
            }
        } else {
            usage_error("unknown option " + std::string(arg));
        }
    }
    if (list) {
        const auto names = default_sources(options.shape);
        for (std::size_t s = 0; s < names.size(); ++s) std::cout << (s ? "," : "") << names[s];
        std::cout << "\n";
        std::exit(0);
    }
    if (options.sources.empty())
        options.sources.assign(default_sources(options.shape).begin(), default_sources(options.shape).end());
    if (options.out.empty()) usage_error("--out is required");
    if (options.size == 0) usage_error("--size is required");
    return options;
}

// The output directory must be new, empty, or a corpus written by this program.
void prepare_out(const fs::path& out) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(out, ec))) {
        if (!fs::is_directory(fs::symlink_status(out, ec))) usage_error(out.string() + " is not a directory");
        const bool empty = fs::is_empty(out, ec);
        if (!empty) {
            if (!fs::exists(out / kMarkerName)) {
                usage_error(out.string() + " is not empty and holds no corpus written by make_corpus");
            }
            fs::remove(out / kMarkerName);
            // Everything else in a corpus directory was written by the generator.
            for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
        }
    }
    fs::create_directories(out);
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::cerr << "make_corpus: cannot write " << path << "\n";
        std::exit(1);
    }
}

// The marker's first fields name what was asked for; `bytes=` follows once written.
std::string marker_head(const Options& options) {
    std::string head = "generator=" + std::to_string(kGeneratorVersion) + " size=" + std::to_string(options.size) +
                       " seed=" + std::to_string(options.seed) + " sources=";
    for (std::size_t i = 0; i < options.sources.size(); ++i) head += (i ? "," : "") + options.sources[i];
    if (options.shape == corpus::Shape::one_file) head += " one-file";
    if (options.shape == corpus::Shape::home) head += " realistic";
    return head + " ";
}

bool corpus_is_current(const Options& options) {
    std::ifstream file(options.out / kMarkerName);
    std::string line;
    return file && std::getline(file, line) && line.starts_with(marker_head(options));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_args(argc, argv);
    if (options.reuse && corpus_is_current(options)) {
        std::cout << "corpus in " << options.out.string() << " is up to date\n";
        return 0;
    }
    prepare_out(options.out);

    // The large-file corpus gives every source an equal share; a home its weight.
    std::vector<std::uint64_t> weights;
    for (const auto& source : options.sources) {
        weights.push_back(options.shape == corpus::Shape::home ? corpus::home_weight(source) : 1);
    }
    const std::uint64_t weight_sum = std::accumulate(weights.begin(), weights.end(), std::uint64_t{0});
    std::uint64_t total_bytes = 0;
    std::cout << "source  files      bytes   records  usage-records\n";
    for (std::size_t i = 0; i < options.sources.size(); ++i) {
        const auto& source = options.sources[i];
        const std::uint64_t rest = options.size > total_bytes ? options.size - total_bytes : 1;
        const std::uint64_t budget = i + 1 == options.sources.size() ? rest : options.size / weight_sum * weights[i];
        const corpus::Totals t = corpus::generate_source(
            source, options.seed, budget,
            [&](const fs::path& relative, std::string_view bytes) { write_file(options.out / relative, bytes); },
            options.shape);
        total_bytes += t.bytes;
        std::printf("%-6s %6llu %10llu %9llu %14llu\n", source.c_str(), static_cast<unsigned long long>(t.files),
                    static_cast<unsigned long long>(t.bytes), static_cast<unsigned long long>(t.records),
                    static_cast<unsigned long long>(t.usage_records));
    }
    std::fflush(stdout);

    // Written last: its presence says the corpus is complete.
    write_file(options.out / kMarkerName, marker_head(options) + "bytes=" + std::to_string(total_bytes) + "\n");
    return 0;
}
