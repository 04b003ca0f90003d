#pragma once
// Antigravity names its models by number or by a display name; these turn both
// into the model names the price catalog knows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace meterly_adapter_antigravity::parser {

// The name of a model number: a known model's name, else "antigravity-model-<n>"
// below 1000 and "model_placeholder_m<n - 1000>" from 1000 up.
std::string model_name_from_id(std::uint64_t id);

// The pricing name of a model text: known display names and placeholders map to
// their model; other texts lower-cased with spaces as "-" when that starts with
// "gemini-", "claude-" or "gpt-"; anything else trimmed but unchanged. Absent
// only for a blank text.
std::optional<std::string> normalize_antigravity_model(std::string_view text);

// The catalog name shared by the low, medium and high variants of a Gemini
// flash model ("gemini-3.7-flash-low" -> "gemini-3.7-flash"); exact match only.
std::optional<std::string_view> gemini_flash_pricing_alias(std::string_view model);

}  // namespace meterly_adapter_antigravity::parser
