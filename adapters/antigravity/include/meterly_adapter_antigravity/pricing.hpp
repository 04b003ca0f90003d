#pragma once
// Antigravity events as entries, priced under the model's name and, for the
// tiered Gemini flash models, the name of the whole family; a Google provider
// number adds the Google-hosted spellings of each name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_antigravity/events.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_antigravity::parser {

// The names a model is priced under, in order, without repeats: the model, then
// its flash alias; each followed, when the provider is Google's (3, 24 or 30),
// by its "google/", "gemini/", "vertex_ai/" and "openrouter/google/" forms.
std::vector<std::string> model_candidates(std::string_view model, std::optional<std::uint64_t> api_provider);

// The entry of an event. Thinking is priced as output; a flash model takes the
// exact prices of its first known candidate, any other model the catalog's
// lookup of its first known candidate at the event's time.
meterly_core::types::LoadedEntry event_to_loaded(AntigravityUsageEvent&& event,
                                                 const meterly_core::pricing::PricingMap& pricing);

// Candidate lists kept for the events of one load: [0] other providers, [1] Google's.
using CandidateMemos = std::array<meterly_adapter_common::CandidateMemo, 2>;

// The same, with each model's candidates kept in `memos` for the next events.
meterly_core::types::LoadedEntry event_to_loaded(AntigravityUsageEvent&& event,
                                                 const meterly_core::pricing::PricingMap& pricing,
                                                 CandidateMemos& memos);

}  // namespace meterly_adapter_antigravity::parser
