/*
 * Turns the Codex rollout files into priced entries. load_entries reads every discovered file with
 * one shared RolloutReader and passes the rollouts that read whole to entries_of. entries_of asks
 * lineage::counted_calls which calls count and builds one entry from each call's last usage, never
 * from its running total. One EntryMemos is shared by all calls of a load, so a repeated thread or
 * model is worked out once.
 */
#include "meterly_adapter_codex/loader.hpp"

#include <utility>

#include "meterly_adapter_codex/detail/loader.hpp"
#include "meterly_adapter_codex/lineage.hpp"
#include "meterly_adapter_codex/parser.hpp"
#include "meterly_adapter_codex/paths.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_codex::loader {

namespace common = meterly_adapter_common;
using meterly_core::types::LoadedEntry;

std::vector<LoadedEntry> entries_of(const std::vector<parser::Rollout>& rollouts,
                                    const meterly_core::pricing::PricingMap& pricing) {
    std::vector<LoadedEntry> entries;
    common::EntryMemos memos;
    for (lineage::CountedCall& counted : lineage::counted_calls(rollouts)) {
        const parser::Usage& last = counted.call->last;
        common::Call call;
        // The cached and cache-written tokens are parts of the input.
        call.counts.cache_read = last.cached;
        call.counts.cache_write = last.cache_write;
        // The input count is the uncached remainder. For example, input 1000, cached 600 and cache
        // write 100 give 300.
        call.counts.input =
            meterly_core::saturating_sub(last.input, meterly_core::saturating_add(last.cached, last.cache_write));
        call.counts.output = last.output;
        call.counts.reasoning = last.reasoning;
        // The output already holds the reasoning: it is billed as recorded.
        call.pricing_usage = meterly_core::types::TokenUsage{.input_tokens = call.counts.input,
                                                             .output_tokens = call.counts.output,
                                                             .cache_creation_input_tokens = call.counts.cache_write,
                                                             .cache_read_input_tokens = call.counts.cache_read};
        call.model = counted.call->model;
        // The counted vector is a temporary of the loop that is read nowhere after this, so its id
        // can be moved out.
        call.id = std::move(counted.id);
        call.session = memos.sessions.of(counted.rollout->thread);
        call.timestamp_ms = counted.call->at;
        call.pricing_time = call.timestamp_ms;
        const std::string& model = counted.call->model;
        // A call with no recorded model gets no candidates; otherwise it gets only that model. The
        // list is memoized per model text.
        const auto& candidates =
            memos.candidates.of(model, [&] { return model.empty() ? std::vector<std::string>{} : std::vector{model}; });
        entries.push_back(common::build_entry(std::move(call), candidates, &pricing, {}));
    }
    return entries;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const meterly_core::pricing::PricingMap& pricing) {
    const std::vector<paths::RolloutFile> files = paths::discover_rollout_files();
    parser::RolloutReader reader;
    std::vector<parser::Rollout> rollouts;
    rollouts.reserve(files.size());
    for (const paths::RolloutFile& file : files) {
        // A file that cannot be read whole is left out and the others still count, so this step
        // never makes load_entries fail.
        auto rollout = reader.read({file.path, file.compression});
        if (rollout) rollouts.push_back(std::move(*rollout));
    }
    return entries_of(rollouts, pricing);
}

}  // namespace meterly_adapter_codex::loader
