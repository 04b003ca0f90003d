#pragma once
// The pieces of the log reader that only tests reach.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_gemini/parser.hpp"

namespace meterly_adapter_gemini::parser {

// The entry of one event, as a list's would be.
LoadedEntry event_to_loaded(const GeminiUsageEvent& event, const PricingMap& catalog);

// "google/", "gemini/", "vertex_ai/" and "openrouter/google/" before the model,
// then the model itself, without repeats.
std::vector<std::string> model_candidates(std::string_view model);

}  // namespace meterly_adapter_gemini::parser
