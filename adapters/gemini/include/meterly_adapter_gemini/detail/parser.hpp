#pragma once
// The pieces of the log reader that only tests reach.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_gemini/parser.hpp"

namespace meterly_adapter_gemini::parser {

// One log file read with a reader of its own.
meterly_core::Result<std::vector<GeminiUsageEvent>> parse_json_file(const std::filesystem::path& path);
meterly_core::Result<std::vector<GeminiUsageEvent>> parse_jsonl_file(const std::filesystem::path& path);

// "google/", "gemini/", "vertex_ai/" and "openrouter/google/" before the model,
// then the model itself, without repeats.
std::vector<std::string> model_candidates(std::string_view model);

}  // namespace meterly_adapter_gemini::parser
