/*
 * Gathers the usage entries of every Amp thread file into one store. The roots are resolved first,
 * then their thread files are listed root by root and parsed in that order. Failing to resolve the
 * roots is the only error returned.
 */
#include "meterly_adapter_amp/loader.hpp"

#include <iterator>

#include "meterly_adapter_amp/parser.hpp"
#include "meterly_adapter_amp/paths.hpp"

namespace meterly_adapter_amp::loader {

meterly_core::Result<meterly_core::EntryStore> load_entries(const PricingMap& pricing) {
    auto roots = paths::roots();
    if (!roots) return std::unexpected(roots.error());

    std::vector<std::filesystem::path> files;
    for (const auto& root : *roots) {
        auto found = paths::thread_files(root);
        std::move(found.begin(), found.end(), std::back_inserter(files));
    }
    // Shared by all files, so each file reuses the same parser and model memo.
    meterly_adapter_common::jsonl::Parser json;
    meterly_adapter_common::FileBytes document;  // one buffer for every thread file
    meterly_adapter_common::CandidateMemo candidates;
    // An unreadable file only loses its own entries.
    meterly_core::EntryStore store;
    for (const auto& file : files) (void)parser::read_thread_file(file, pricing, json, document, candidates, store);
    return store;
}

}  // namespace meterly_adapter_amp::loader
