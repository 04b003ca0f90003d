/*
 * Finds the data directories an adapter reads. A value from the rule's environment variable takes
 * precedence; otherwise the rule's default paths under the home directory are used. Either list
 * then goes through existing_unique. That step appends the rule's entry, keeps only candidates
 * that exist in the form the rule asks for, optionally makes them canonical and drops repeats.
 */
#include "meterly_adapter_common/data_roots.hpp"

#include "meterly_adapter_common/location.hpp"

namespace meterly_adapter_common {

namespace fs = std::filesystem;

std::optional<std::vector<fs::path>> configured_roots(const DataRootsRule& rule,
                                                      std::optional<std::string_view> value) {
    // A rule with no variable, or a variable that is unset, means nothing is configured and the
    // defaults apply.
    if (rule.variable == nullptr || !value) return std::nullopt;
    if (rule.form == VariableForm::list) return path_list_from_value(value, rule.list_rules);
    auto single = single_path_from_value(value);
    // A single-path value that is not valid UTF-8, or is blank, counts as unset.
    if (!single) return std::nullopt;
    return std::vector<fs::path>{std::move(*single)};
}

meterly_core::Result<std::vector<fs::path>> default_roots(const DataRootsRule& rule) {
    std::vector<fs::path> roots;
    // defaults ends at its first empty entry. When that is the first entry, the rule has no
    // defaults and the home directory is never looked up.
    if (rule.defaults.front().empty()) return roots;
    auto home = require_home();
    if (!home) {
        // Depending on the rule, a missing home either gives no roots or fails the whole lookup.
        if (rule.missing_home == MissingHome::no_roots) return roots;
        return std::unexpected(std::move(home.error()));
    }
    for (const std::string_view relative : rule.defaults) {
        if (relative.empty()) break;
        roots.push_back(*home / relative);
    }
    return roots;
}

std::vector<fs::path> existing_unique(std::vector<fs::path> candidates, const DataRootsRule& rule) {
    std::vector<fs::path> kept;
    kept.reserve(candidates.size());
    for (fs::path& candidate : candidates) {
        if (!rule.entry.empty()) candidate /= rule.entry;
        std::error_code ec;
        switch (rule.existing) {
            case Existing::directory:
                // A candidate whose check fails with an error counts as absent and is skipped, the
                // same as one of the wrong kind.
                if (!fs::is_directory(candidate, ec)) continue;
                break;
            case Existing::regular_file:
                if (!fs::is_regular_file(candidate, ec)) continue;
                break;
            case Existing::anything:
                break;
        }
        if (rule.kept == KeptPath::canonical) {
            fs::path canonical = fs::canonical(candidate, ec);
            // When canonicalisation fails, the path is kept as built rather than dropped.
            if (!ec) candidate = std::move(canonical);
        }
        kept.push_back(std::move(candidate));
    }
    // Repeats are removed only after the entry, the existence check and the canonical form have
    // been applied, using the rule's identity setting.
    remove_repeated_paths(kept, rule.identity);
    return kept;
}

meterly_core::Result<std::vector<fs::path>> data_roots_from_value(const DataRootsRule& rule,
                                                                  std::optional<std::string_view> value) {
    // A configured list replaces the defaults entirely, even when none of its paths turns out to
    // exist.
    if (auto configured = configured_roots(rule, value)) return existing_unique(std::move(*configured), rule);
    auto defaults = default_roots(rule);
    if (!defaults) return std::unexpected(std::move(defaults.error()));
    return existing_unique(std::move(*defaults), rule);
}

meterly_core::Result<std::vector<fs::path>> data_roots(const DataRootsRule& rule) {
    return data_roots_from_value(rule, rule.variable != nullptr ? env_value(rule.variable) : std::nullopt);
}

}  // namespace meterly_adapter_common
