#pragma once
// Antigravity names its models by number or by a display name; these turn both
// into the model names the price catalog knows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "meterly_core/string_map.hpp"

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

// The normalised names of one load, each made once per distinct text or number:
// a load names its calls with a handful of models. A name stays valid as long
// as the memo.
class ModelNames {
public:
    // normalize_antigravity_model(text).
    std::optional<std::string_view> of_text(std::string_view text);
    // normalize_antigravity_model(model_name_from_id(id)), never absent.
    std::string_view of_id(std::uint64_t id);

private:
    meterly_core::StringMap<std::optional<std::string>> texts_;
    std::unordered_map<std::uint64_t, std::string> ids_;
};

}  // namespace meterly_adapter_antigravity::parser
