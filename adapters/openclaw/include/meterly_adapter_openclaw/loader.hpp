#pragma once
// Entry point of the "openclaw" source: the session logs and agent databases of
// every root, each call once (a database event replacing the same event read
// from a log).

#include <optional>
#include <string_view>
#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_openclaw::loader {

// Fails only when a directory below a root cannot be listed.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_openclaw::loader
