// The alias table of meterly-core (model_aliases.hpp): parse_model_aliases over
// arbitrary METERLY_MODEL_ALIASES text, in its JSON and pair forms. Every alias
// read resolves to its target, and its "-fast" form to the target's "-fast"
// form unless that name is an alias of its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "meterly_core/model_aliases.hpp"

using namespace meterly_core::model_aliases;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const AliasTable table = parse_model_aliases(text);
    for (const auto& [alias, target] : table) {
        const auto resolved = resolved_alias_in(table, alias);
        if (target.empty()) {
            // An empty target is no alias; only the "-fast" rule may answer.
            if (resolved && !alias.ends_with("-fast")) std::abort();
            continue;
        }
        if (resolved != target) std::abort();
        const std::string fast = alias + "-fast";
        if (!table.contains(fast) && resolved_alias_in(table, fast) != target + "-fast") std::abort();
    }
    (void)resolved_alias_in(table, text);
    return 0;
}
