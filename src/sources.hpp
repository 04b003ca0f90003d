#pragma once
// Every source in its default order, with what sets each apart in its events:
// the one list the command line, the driver, the source table, the output
// schema, the man page and the report's colours go by. A run without --source
// reads the sources that are not opt-in; an opt-in source is read only when
// named (or with --source all).

#include <array>
#include <cstddef>
#include <string_view>

namespace vela {

struct SourceTraits {
    std::string_view name;
    // Its events are running totals of a session, each replacing the last
    // ("snapshot": true).
    bool snapshot = false;
    // Its reasoning tokens are reported and billed as output. Elsewhere an
    // entry's reasoning is not reported, and the source is partial.
    bool carries_reasoning = false;
    // With carries_reasoning: the agent's output count already holds the
    // reasoning tokens, so they are reported but not added to it.
    bool reasoning_in_output = false;
    // The event id also covers the model: one call id may stand for calls to
    // several models.
    bool model_in_id = false;
    // Read only when asked for by name: the default run leaves it out.
    bool opt_in = false;
};

inline constexpr std::array<SourceTraits, 18> kSources = {{
    {.name = "opencode"},
    {.name = "amp"},
    {.name = "droid", .snapshot = true},
    {.name = "codebuff"},
    {.name = "hermes", .snapshot = true},
    {.name = "pi"},
    {.name = "goose", .snapshot = true},
    {.name = "openclaw"},
    {.name = "kilo"},
    {.name = "kimi"},
    {.name = "qwen"},
    {.name = "copilot"},
    {.name = "gemini", .carries_reasoning = true},
    {.name = "antigravity"},
    {.name = "grok", .model_in_id = true},
    {.name = "zcode"},
    {.name = "claude", .opt_in = true},
    {.name = "codex", .carries_reasoning = true, .reasoning_in_output = true, .opt_in = true},
}};

inline constexpr std::array<std::string_view, kSources.size()> kSourceNames = [] {
    std::array<std::string_view, kSources.size()> names{};
    for (std::size_t i = 0; i < kSources.size(); ++i) names[i] = kSources[i].name;
    return names;
}();

// The sources a run without --source reads, in order.
inline constexpr std::size_t kDefaultSourceCount = [] {
    std::size_t n = 0;
    for (const SourceTraits& source : kSources) n += source.opt_in ? 0 : 1;
    return n;
}();
inline constexpr std::array<std::string_view, kDefaultSourceCount> kDefaultSourceNames = [] {
    std::array<std::string_view, kDefaultSourceCount> names{};
    std::size_t n = 0;
    for (const SourceTraits& source : kSources) {
        if (!source.opt_in) names[n++] = source.name;
    }
    return names;
}();

// The value of --source that selects every source, opt-in ones included.
inline constexpr std::string_view kAllSources = "all";

// The place of a source in kSources, at compile time: a name that is not a
// source does not compile.
consteval std::size_t source_index(std::string_view name) {
    for (std::size_t i = 0; i < kSources.size(); ++i) {
        if (kSources[i].name == name) return i;
    }
    throw "not a source name";
}

// The traits of a source; none for a name that is not one.
constexpr const SourceTraits* find_source(std::string_view name) {
    for (const SourceTraits& source : kSources) {
        if (source.name == name) return &source;
    }
    return nullptr;
}

constexpr bool is_source_name(std::string_view name) { return find_source(name) != nullptr; }

}  // namespace vela
