/*
 * Turns the model texts and model numbers found in conversation records into the model names used
 * for pricing. A text is trimmed and ASCII lower-cased, then matched against whole display names,
 * then against the part before any parenthesis. Failing both, it becomes a dashed name when it
 * starts with a known family. A number is first mapped to a name and then sent through the same
 * text path. ModelNames memoises both kinds of lookup, and gemini_flash_pricing_alias maps tiered
 * flash names to their family name.
 */
#include "meterly_adapter_antigravity/model_names.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "meterly_core/utils.hpp"

namespace meterly_adapter_antigravity::parser {

namespace {

using NamePair = std::pair<std::string_view, std::string_view>;

// Searched before the numeric fallbacks of model_name_from_id; several numbers share one name, and
// ModelNames::of_id still normalises the result.
constexpr auto kModelIds = std::to_array<std::pair<std::uint64_t, std::string_view>>({
    {246, "gemini-2.5-pro"},
    {281, "claude-4-sonnet"},
    {282, "claude-4-sonnet"},
    {290, "claude-4-opus"},
    {291, "claude-4-opus"},
    {312, "gemini-2.5-flash"},
    {313, "gemini-2.5-flash-thinking"},
    {329, "gemini-2.5-flash-thinking"},
    {330, "gemini-2.5-flash-lite"},
    {333, "claude-4.5-sonnet"},
    {334, "claude-4.5-sonnet"},
    {340, "claude-4.5-haiku"},
    {341, "claude-4.5-haiku"},
    {342, "model_openai_gpt_oss_120b_medium"},
    {1071, "gemini-3.6-flash-high"},
    {1072, "gemini-3.6-flash-medium"},
    {1073, "gemini-3.6-flash-low"},
    {1298, "gemini-3.7-flash-high"},
    {1299, "gemini-3.7-flash-medium"},
    {1300, "gemini-3.7-flash-low"},
    {1318, "gemini-3.8-flash-high"},
    {1319, "gemini-3.8-flash-medium"},
    {1320, "gemini-3.8-flash-low"},
});

// Display names matched whole (lower-cased), parenthesis included.
constexpr auto kDisplayNames = std::to_array<NamePair>({
    {"gemini 3.6 flash (low)", "gemini-3.6-flash-low"},
    {"gemini 3.6 flash (medium)", "gemini-3.6-flash-medium"},
    {"gemini 3.6 flash (high)", "gemini-3.6-flash-high"},
    {"gemini 3.7 flash (low)", "gemini-3.7-flash-low"},
    {"gemini 3.7 flash (medium)", "gemini-3.7-flash-medium"},
    {"gemini 3.7 flash (high)", "gemini-3.7-flash-high"},
    {"gemini 3.8 flash (low)", "gemini-3.8-flash-low"},
    {"gemini 3.8 flash (medium)", "gemini-3.8-flash-medium"},
    {"gemini 3.8 flash (high)", "gemini-3.8-flash-high"},
});

// Base names: the lower-cased text before any "(", trimmed.
constexpr auto kBaseNames = std::to_array<NamePair>({
    {"gemini 3 pro", "gemini-3-pro"},
    {"gemini-3-pro-low", "gemini-3-pro"},
    {"gemini-3-pro-high", "gemini-3-pro"},
    {"gemini 3 pro thinking", "gemini-3-pro"},
    {"gemini-pro-agent", "gemini-3.1-pro"},
    {"gemini-pro-default", "gemini-3.1-pro"},
    {"gemini-3.1-pro-low", "gemini-3.1-pro"},
    {"gemini-3.1-pro-high", "gemini-3.1-pro"},
    {"gemini 3.6 pro", "gemini-3.6-pro"},
    {"gemini 3.7 pro", "gemini-3.7-pro"},
    {"gemini 3.7 pro thinking", "gemini-3.7-pro"},
    {"gemini 2.5 pro", "gemini-2.5-pro"},
    {"gemini 2.0 pro", "gemini-2.0-pro"},
    {"gemini 1.5 pro", "gemini-1.5-pro"},
    {"gemini 3 flash", "gemini-3.6-flash"},
    {"gemini 3.6 flash", "gemini-3.6-flash"},
    {"gemini 3.7 flash", "gemini-3.7-flash"},
    {"gemini 3.7 flash thinking", "gemini-3.7-flash"},
    {"gemini 3.8 flash", "gemini-3.8-flash"},
    {"gemini 3.8 flash thinking", "gemini-3.8-flash"},
    {"gemini 2.5 flash", "gemini-2.5-flash"},
    {"gemini 2 flash", "gemini-2.0-flash"},
    {"gemini 2.0 flash", "gemini-2.0-flash"},
    {"gemini 1.5 flash", "gemini-1.5-flash"},
    {"gemini-3-flash", "gemini-3-flash-preview"},
    {"gemini-3-flash-c", "gemini-3-flash-preview"},
    {"gemini-3-flash-a", "gemini-3.5-flash-high"},
    {"gemini-3-flash-b", "gemini-3.5-flash-high"},
    {"gemini-3-flash-agent", "gemini-3.5-flash-high"},
    {"gemini-3-flash-agent-a", "gemini-3.5-flash-high"},
    {"gemini-3-flash-agent-b", "gemini-3.5-flash-high"},
    {"gemini-3.5-flash-low", "gemini-3.5-flash-medium"},
    {"claude 3 opus", "claude-3-opus"},
    {"claude 3.5 sonnet", "claude-3-5-sonnet"},
    {"claude 3.7 sonnet", "claude-3-7-sonnet"},
    {"claude 3.7 sonnet thinking", "claude-3-7-sonnet"},
    {"claude 3.5 haiku", "claude-3-5-haiku"},
    {"model_openai_gpt_oss_120b_medium", "gpt-oss-120b-medium"},
    {"model_placeholder_m16", "gemini-3.1-pro"},
    {"model_placeholder_m36", "gemini-3.1-pro"},
    {"model_placeholder_m37", "gemini-3.1-pro"},
    {"model_placeholder_m18", "gemini-3-flash-preview"},
    {"model_placeholder_m47", "gemini-3-flash-preview"},
    {"model_placeholder_m84", "gemini-3-flash-preview"},
    {"model_placeholder_m20", "gemini-3.5-flash-medium"},
    {"model_placeholder_m26", "claude-opus-4-6"},
    {"model_placeholder_m35", "claude-sonnet-4-6"},
    {"model_placeholder_m71", "gemini-3.6-flash-high"},
    {"model_placeholder_m72", "gemini-3.6-flash-medium"},
    {"model_placeholder_m73", "gemini-3.6-flash-low"},
    {"model_placeholder_m132", "gemini-3.5-flash-high"},
    {"model_placeholder_m133", "gemini-3.5-flash-high"},
    {"model_placeholder_m187", "gemini-3.5-flash-extra-low"},
    {"model_placeholder_m298", "gemini-3.7-flash-high"},
    {"model_placeholder_m299", "gemini-3.7-flash-medium"},
    {"model_placeholder_m300", "gemini-3.7-flash-low"},
    {"model_placeholder_m318", "gemini-3.8-flash-high"},
    {"model_placeholder_m319", "gemini-3.8-flash-medium"},
    {"model_placeholder_m320", "gemini-3.8-flash-low"},
});

// Maps each tiered flash name to its family name; pricing uses this as a second candidate and to
// choose the exact-with-alias lookup.
constexpr auto kFlashAliases = std::to_array<NamePair>({
    {"gemini-3.6-flash-low", "gemini-3.6-flash"},
    {"gemini-3.6-flash-medium", "gemini-3.6-flash"},
    {"gemini-3.6-flash-high", "gemini-3.6-flash"},
    {"gemini-3.7-flash-low", "gemini-3.7-flash"},
    {"gemini-3.7-flash-medium", "gemini-3.7-flash"},
    {"gemini-3.7-flash-high", "gemini-3.7-flash"},
    {"gemini-3.8-flash-low", "gemini-3.8-flash"},
    {"gemini-3.8-flash-medium", "gemini-3.8-flash"},
    {"gemini-3.8-flash-high", "gemini-3.8-flash"},
});

// A linear scan with exact, case-sensitive comparison; the first matching row wins, and a miss
// gives nullopt.
template <std::size_t N>
std::optional<std::string_view> lookup(const std::array<NamePair, N>& table, std::string_view key) {
    for (const auto& [name, result] : table) {
        if (name == key) return result;
    }
    return std::nullopt;
}

}  // namespace

// A number in the table gives its listed name. Other numbers under 1000 become
// "antigravity-model-" plus the number. The rest drop 1000 and become "model_placeholder_m" plus
// the remainder: 1132 gives "model_placeholder_m132", which kBaseNames then maps to
// "gemini-3.5-flash-high".
std::string model_name_from_id(std::uint64_t id) {
    for (const auto& [number, name] : kModelIds) {
        if (number == id) return std::string(name);
    }
    if (id < 1000) return "antigravity-model-" + std::to_string(id);
    return "model_placeholder_m" + std::to_string(id - 1000);
}

// Returns nullopt only for text that is empty after trimming; any other text yields some name, at
// worst the trimmed input in its original case.
std::optional<std::string> normalize_antigravity_model(std::string_view text) {
    using meterly_core::utils::trim_unicode_whitespace;
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return std::nullopt;

    std::string lower(trimmed);
    // Only ASCII letters are lowered; every other byte, including multi-byte UTF-8, passes through
    // unchanged.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The whole text is matched first, so "Gemini 3.6 Flash (High)" becomes
    // "gemini-3.6-flash-high" before its parenthesis could be dropped.
    if (const auto name = lookup(kDisplayNames, lower)) return std::string(*name);

    // find gives npos when there is no parenthesis, and substr then keeps the whole text. For
    // example, "gemini 3 pro (thinking)" gives the base "gemini 3 pro", which maps to
    // "gemini-3-pro".
    const std::string_view base = trim_unicode_whitespace(std::string_view(lower).substr(0, lower.find('(')));
    if (const auto name = lookup(kBaseNames, base)) return std::string(*name);

    std::string dashed(base);
    // Only ASCII spaces become dashes, so "gemini 9 ultra" turns into "gemini-9-ultra"; other
    // whitespace inside the name stays as it is.
    std::replace(dashed.begin(), dashed.end(), ' ', '-');
    const std::string_view d = dashed;
    if (d.starts_with("gemini-") || d.starts_with("claude-") || d.starts_with("gpt-")) return dashed;
    // Text outside the three prefixes is returned trimmed but neither lower-cased nor dashed, so
    // "My Model" stays "My Model".
    return std::string(trimmed);
}

// Memoised per distinct text, including texts that give no name, so each text is normalised once
// per ModelNames.
std::optional<std::string_view> ModelNames::of_text(std::string_view text) {
    auto it = texts_.find(text);
    if (it == texts_.end()) it = texts_.emplace(std::string(text), normalize_antigravity_model(text)).first;
    if (!it->second) return std::nullopt;
    return *it->second;
}

// Memoised per number. For example, 342 names "model_openai_gpt_oss_120b_medium", which kBaseNames
// turns into "gpt-oss-120b-medium".
std::string_view ModelNames::of_id(std::uint64_t id) {
    auto it = ids_.find(id);
    if (it == ids_.end()) {
        // A number's name is never blank, so it always normalises to a name.
        it = ids_.emplace(id, normalize_antigravity_model(model_name_from_id(id)).value()).first;
    }
    return it->second;
}

// Returns nullopt for any name outside kFlashAliases, including the untiered family names
// themselves.
std::optional<std::string_view> gemini_flash_pricing_alias(std::string_view model) {
    return lookup(kFlashAliases, model);
}

}  // namespace meterly_adapter_antigravity::parser
