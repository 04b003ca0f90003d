#pragma once
// The de-duplication step of the "antigravity" load, for tests.

#include <vector>

#include "meterly_adapter_antigravity/events.hpp"

namespace meterly_adapter_antigravity::loader {

// Merges the events that share an identity key, transitively, into the first of
// them; the others keep their order. Events without keys are never merged.
std::vector<parser::AntigravityUsageEvent> deduplicate_events(std::vector<parser::AntigravityUsageEvent> events);

}  // namespace meterly_adapter_antigravity::loader
