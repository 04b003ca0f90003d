#pragma once
// The command line and the run over the selected sources.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "output.hpp"

namespace vela {

inline constexpr std::uint64_t kDefaultMaxEvents = 100000;
inline constexpr std::uint64_t kMaxEventBytes = 31457280;  // 30 MiB of event lines

struct RunSettings {
    std::vector<std::string> sources;
    std::uint64_t max_events = kDefaultMaxEvents;
    // --no-limit: neither the event cap nor the byte cap applies, for callers
    // that take the output as it streams.
    bool no_limit = false;
};

// Why a run failed; the text is never shown.
struct RunError {
    std::string message;
};

std::expected<RunSettings, RunError> parse_arguments(std::span<const std::string_view> args);

// What the driver needs of the source table.
class Sources {
public:
    virtual ~Sources() = default;
    virtual void prepare() = 0;
    // One source's entries, in the order it gives them.
    virtual meterly_core::Result<meterly_core::EntryStore> load(std::string_view name) = 0;
};

// Parses the arguments, runs every selected source and writes the event lines
// and the closing line to `sink`.
std::expected<void, RunError> run(std::span<const std::string_view> args, Sources& sources, ByteSink& sink);

}  // namespace vela
