#include "source_table.hpp"

#include <array>
#include <optional>
#include <string>

#ifdef VELA_HAS_ADAPTER_hermes
#include "meterly_adapter_hermes/loader.hpp"
#endif
#ifdef VELA_HAS_ADAPTER_opencode
#include "meterly_adapter_opencode/loader.hpp"
#endif
#ifdef VELA_HAS_ADAPTER_amp
#include "meterly_adapter_amp/loader.hpp"
#endif
#ifdef VELA_HAS_ADAPTER_qwen
#include "meterly_adapter_qwen/loader.hpp"
#endif

namespace vela {

using meterly_cli::types::SharedArgs;
using meterly_core::Result;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

using Entries = Result<std::vector<LoadedEntry>>;
using LoadFn = Entries (*)(const SharedArgs& options, const PricingMap& catalog);

// A source whose adapter is not part of this build fails; it is never reported
// as read.
Entries not_built(const SharedArgs&, const PricingMap&) { return meterly_core::fail("adapter not available"); }

struct Row {
    std::string_view name;
    LoadFn load;
};

#ifdef VELA_HAS_ADAPTER_opencode
// OpenCode builds its own price catalog.
Entries load_opencode(const SharedArgs& options, const PricingMap&) {
    return meterly_adapter_opencode::loader::load_entries(options);
}
#else
constexpr LoadFn load_opencode = not_built;
#endif
#ifdef VELA_HAS_ADAPTER_hermes
constexpr LoadFn load_hermes = meterly_adapter_hermes::loader::load_entries;
#else
constexpr LoadFn load_hermes = not_built;
#endif

#ifdef VELA_HAS_ADAPTER_amp
constexpr LoadFn load_amp = meterly_adapter_amp::loader::load_entries;
#else
constexpr LoadFn load_amp = not_built;
#endif
#ifdef VELA_HAS_ADAPTER_qwen
// Qwen builds its own price catalog.
Entries load_qwen(const SharedArgs& options, const PricingMap&) {
    return meterly_adapter_qwen::loader::load_entries(options);
}
#else
constexpr LoadFn load_qwen = not_built;
#endif

// In the default order of the sources.
constexpr std::array<Row, 16> kRows = {{
    {"opencode", load_opencode},
    {"amp", load_amp},
    {"droid", not_built},
    {"codebuff", not_built},
    {"hermes", load_hermes},
    {"pi", not_built},
    {"goose", not_built},
    {"openclaw", not_built},
    {"kilo", not_built},
    {"kimi", not_built},
    {"qwen", load_qwen},
    {"copilot", not_built},
    {"gemini", not_built},
    {"antigravity", not_built},
    {"grok", not_built},
    {"zcode", not_built},
}};

}  // namespace

void SourceTable::prepare() { catalog_ = PricingMap::load_embedded(); }

Result<std::vector<LoadedEntry>> SourceTable::load(std::string_view name, const SharedArgs& options) {
    for (const Row& row : kRows) {
        if (row.name == name) return row.load(options, catalog_);
    }
    return meterly_core::fail("unknown source");
}

}  // namespace vela
