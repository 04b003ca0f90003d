#pragma once
// The name rules of the price catalog, shared by building it and looking
// prices up in it: spellings, built-in aliases, normalized models.dev ids,
// date suffixes, key matching, and the registry of ids matched only exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "meterly_core/string_map.hpp"

namespace meterly_core::pricing {

using meterly_core::StringHash;
using meterly_core::StringMap;
using meterly_core::StringSet;

// The name with every "." and "@" replaced by "-".
std::string spelling(std::string_view name);
bool same_spelling(std::string_view a, std::string_view b) noexcept;

// The target of a built-in alias ("gpt-5.6" -> "gpt-5.6-sol", ...), matched exactly.
std::optional<std::string_view> builtin_alias_target(std::string_view name) noexcept;

// Lower-cased with "." and "@" as "-" when the name holds any of them or an
// ASCII capital; otherwise the name itself.
std::string normalized_models_dev_model_id(std::string_view name);

// The name without a trailing "-YYYY-MM-DD" or "-YYYYMMDD".
std::string_view model_without_date_suffix(std::string_view name) noexcept;

// True when needle occurs in haystack at a name boundary.
bool contains_pricing_key(std::string_view haystack, std::string_view needle) noexcept;

// True when a catalog key and a name (with its spelling alt) contain one another.
bool pricing_key_matches(std::string_view key, std::string_view name, std::string_view alt) noexcept;

// The bytes of the name's spelling as a set, each byte folded to one of 64 bits.
// When one text occurs in another, in either spelling, its set is a subset of
// the other's: two names whose sets are not nested cannot match.
std::uint64_t spelled_byte_set(std::string_view name) noexcept;

// "deepseek-v4-flash" or "deepseek-v4-pro" when the spelling of the name is one of them.
std::optional<std::string_view> deepseek_v4_model_identity(std::string_view name) noexcept;

// Ids that lookups may match only exactly or by spelling.
class ExactOnlyKeys {
public:
    void insert(std::string_view id);
    void remove(std::string_view id);

    bool contains(std::string_view id) const noexcept { return ids_.contains(id); }
    bool contains_any_spelling(std::string_view name) const;
    // The id the name spells; nothing when none or when the spelling is shared.
    std::optional<std::string_view> id_spelled_by(std::string_view name) const;

    bool empty() const noexcept { return ids_.empty(); }
    const StringSet& ids() const noexcept { return ids_; }
    const StringMap<std::optional<std::string>>& spellings() const noexcept { return spellings_; }

private:
    StringSet ids_;
    StringMap<std::optional<std::string>> spellings_;
};

}  // namespace meterly_core::pricing
