#include "source_table.hpp"

#include <array>
#include <optional>
#include <string>

#include "meterly_adapter_amp/loader.hpp"
#include "meterly_adapter_codebuff/loader.hpp"
#include "meterly_adapter_grok/loader.hpp"
#include "meterly_adapter_hermes/loader.hpp"
#include "meterly_adapter_kimi/loader.hpp"
#include "meterly_adapter_opencode/loader.hpp"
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

// In the default order of the sources.
constexpr std::array<Row, 16> kRows = {{
    {"opencode", own_catalog<meterly_adapter_opencode::loader::load_entries>},
    {"amp", meterly_adapter_amp::loader::load_entries},
    {"droid", not_built},
    {"codebuff", meterly_adapter_codebuff::loader::load_entries},
    {"hermes", meterly_adapter_hermes::loader::load_entries},
    {"pi", not_built},
    {"goose", not_built},
    {"openclaw", not_built},
    {"kilo", not_built},
    {"kimi", meterly_adapter_kimi::loader::load_entries},
    {"qwen", own_catalog<meterly_adapter_qwen::loader::load_entries>},
    {"copilot", not_built},
    {"gemini", not_built},
    {"antigravity", not_built},
    {"grok", meterly_adapter_grok::loader::load_entries},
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
