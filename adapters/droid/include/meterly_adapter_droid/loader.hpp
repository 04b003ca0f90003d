#pragma once
// Entry point of the "droid" source: one snapshot entry per session.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_droid::loader {

// The entry of each session id: its latest settings file (on equal times the
// one whose path sorts last), in the order of each session's first file.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& catalog);

}  // namespace meterly_adapter_droid::loader
