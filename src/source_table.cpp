#include "source_table.hpp"

#include <array>
#include <optional>
#include <string>

#include "meterly_adapter_amp/loader.hpp"
#include "meterly_adapter_hermes/loader.hpp"
#include "meterly_adapter_openclaw/loader.hpp"
#include "meterly_adapter_opencode/loader.hpp"
#include "meterly_adapter_pi/loader.hpp"
#include "meterly_adapter_qwen/loader.hpp"

namespace vela {

using meterly_cli::types::SharedArgs;
using meterly_core::Result;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

using Entries = Result<std::vector<LoadedEntry>>;
using LoadFn = Entries (*)(const SharedArgs& options, const PricingMap& catalog);

// A source whose adapter is not built yet fails, so that it is never reported
// as read and empty.
Entries not_built(const SharedArgs&, const PricingMap&) { return meterly_core::fail("adapter not available"); }

struct Row {
    std::string_view name;
    LoadFn load;
};

// Adapters that build their own price catalog take only the options.
template <Entries (*Load)(const SharedArgs&)>
Entries own_catalog(const SharedArgs& options, const PricingMap&) {
    return Load(options);
}

// Adapters that also take a data location read their default one.
template <Entries (*Load)(const SharedArgs&, std::optional<std::string_view>, const PricingMap&)>
Entries default_location(const SharedArgs& options, const PricingMap& catalog) {
    return Load(options, std::nullopt, catalog);
}

// In the default order of the sources.
constexpr std::array<Row, 16> kRows = {{
    {"opencode", own_catalog<meterly_adapter_opencode::loader::load_entries>},
    {"amp", meterly_adapter_amp::loader::load_entries},
    {"droid", not_built},
    {"codebuff", not_built},
    {"hermes", meterly_adapter_hermes::loader::load_entries},
    {"pi", default_location<meterly_adapter_pi::loader::load_entries>},
    {"goose", not_built},
    {"openclaw", default_location<meterly_adapter_openclaw::loader::load_entries>},
    {"kilo", not_built},
    {"kimi", not_built},
    {"qwen", own_catalog<meterly_adapter_qwen::loader::load_entries>},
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
