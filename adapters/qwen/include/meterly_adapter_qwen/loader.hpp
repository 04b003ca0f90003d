#pragma once
// Entry point of the "qwen" source.

#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"

namespace meterly_adapter_qwen::loader {

// Every usage entry of the Qwen Code chat logs, priced with the run's catalog,
// each line once (a file listed twice counts once). Never fails: missing or
// unreadable files give fewer entries.
meterly_core::Result<meterly_core::EntryStore> load_entries(const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_qwen::loader
