/*
 * Serves each source's entries by name from a table of load functions built at compile time, one
 * slot per source at its place in kSourceNames. Adapters come in two shapes, one returning a store
 * and one returning a whole list, and stored<> wraps both into the one LoadFn signature the table
 * holds. Slots no adapter is bound to keep not_built, which fails. prepare() must run before
 * load(), because load() passes on the catalog pointer that prepare() sets.
 */
#include "source_table.hpp"

#include <array>
#include <type_traits>

#include "meterly_adapter_amp/loader.hpp"
#include "meterly_adapter_antigravity/loader.hpp"
#include "meterly_adapter_claude/loader.hpp"
#include "meterly_adapter_codebuff/loader.hpp"
#include "meterly_adapter_codex/loader.hpp"
#include "meterly_adapter_copilot/loader.hpp"
#include "meterly_adapter_droid/loader.hpp"
#include "meterly_adapter_gemini/loader.hpp"
#include "meterly_adapter_goose/loader.hpp"
#include "meterly_adapter_grok/loader.hpp"
#include "meterly_adapter_hermes/loader.hpp"
#include "meterly_adapter_kilo/loader.hpp"
#include "meterly_adapter_kimi/loader.hpp"
#include "meterly_adapter_openclaw/loader.hpp"
#include "meterly_adapter_opencode/loader.hpp"
#include "meterly_adapter_pi/loader.hpp"
#include "meterly_adapter_qwen/loader.hpp"
#include "meterly_adapter_zcode/loader.hpp"
#include "meterly_core/json_kernel.hpp"
#include "sources.hpp"

namespace vela {

using meterly_core::EntryStore;
using meterly_core::Result;
using meterly_core::pricing::PricingMap;

namespace {

using Entries = Result<EntryStore>;
using LoadFn = Entries (*)(const PricingMap& catalog);

// A source whose adapter is not built yet fails, so that it is never reported
// as read and empty.
Entries not_built(const PricingMap&) { return meterly_core::fail("adapter not available"); }

// The load of an adapter that appends to a store as it reads, or of one that
// builds its whole list (across files) and hands it over as a store.
template <auto Load>
Entries stored(const PricingMap& catalog) {
    // Chosen at compile time from the adapter's return type. A store passes through as it is.
    // Otherwise the list's error is forwarded unchanged, or its value is moved into a new
    // EntryStore.
    if constexpr (std::is_same_v<decltype(Load(catalog)), Entries>) {
        return Load(catalog);
    } else {
        auto entries = Load(catalog);
        if (!entries) return std::unexpected(std::move(entries.error()));
        return EntryStore(std::move(*entries));
    }
}

// The adapter of every source, at the source's place in kSourceNames.
constexpr std::array<LoadFn, kSourceNames.size()> make_loaders() {
    // The array starts value-initialized, which leaves null function pointers in it. Filling it
    // with not_built means a source without an adapter fails when loaded instead of calling
    // through a null pointer.
    std::array<LoadFn, kSourceNames.size()> loaders{};
    loaders.fill(not_built);
    // source_index is consteval, so a misspelled source name here stops the build rather than
    // writing to the wrong slot.
    loaders[source_index("opencode")] = stored<meterly_adapter_opencode::loader::load_entries>;
    loaders[source_index("amp")] = stored<meterly_adapter_amp::loader::load_entries>;
    loaders[source_index("droid")] = stored<meterly_adapter_droid::loader::load_entries>;
    loaders[source_index("codebuff")] = stored<meterly_adapter_codebuff::loader::load_entries>;
    loaders[source_index("hermes")] = stored<meterly_adapter_hermes::loader::load_entries>;
    loaders[source_index("kimi")] = stored<meterly_adapter_kimi::loader::load_entries>;
    loaders[source_index("pi")] = stored<meterly_adapter_pi::loader::load_entries>;
    loaders[source_index("openclaw")] = stored<meterly_adapter_openclaw::loader::load_entries>;
    loaders[source_index("qwen")] = stored<meterly_adapter_qwen::loader::load_entries>;
    loaders[source_index("copilot")] = stored<meterly_adapter_copilot::loader::load_entries>;
    loaders[source_index("gemini")] = stored<meterly_adapter_gemini::loader::load_entries>;
    loaders[source_index("goose")] = stored<meterly_adapter_goose::loader::load_entries>;
    loaders[source_index("kilo")] = stored<meterly_adapter_kilo::loader::load_entries>;
    loaders[source_index("zcode")] = stored<meterly_adapter_zcode::loader::load_entries>;
    loaders[source_index("grok")] = stored<meterly_adapter_grok::loader::load_entries>;
    loaders[source_index("antigravity")] = stored<meterly_adapter_antigravity::loader::load_entries>;
    loaders[source_index("claude")] = stored<meterly_adapter_claude::loader::load_entries>;
    loaders[source_index("codex")] = stored<meterly_adapter_codex::loader::load_entries>;
    return loaders;
}

// Built once at compile time. Its order matches kSourceNames, which is the order load() searches.
constexpr std::array<LoadFn, kSourceNames.size()> kLoaders = make_loaders();

}  // namespace

void SourceTable::prepare() {
    // simdjson's kernel is settled before the catalog or any source is parsed.
    meterly_core::choose_json_kernel();
    // The catalog is the process's embedded one, held by pointer. load() dereferences it, so a
    // load before prepare() would have no catalog.
    catalog_ = &PricingMap::embedded();
}

Result<EntryStore> SourceTable::load(std::string_view name) {
    // A linear search over the source names. The index found is also the slot in kLoaders, because
    // make_loaders fills kLoaders in kSourceNames order.
    for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
        if (kSourceNames[i] == name) return kLoaders[i](*catalog_);
    }
    // A name outside the list comes back as a failed Result rather than an exception.
    return meterly_core::fail("unknown source");
}

}  // namespace vela
