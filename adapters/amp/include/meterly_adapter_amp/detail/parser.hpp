#pragma once
// The parser's step from a parsed thread to its entries, for its tests.

#include <vector>

#include "meterly_adapter_amp/parser.hpp"

namespace meterly_adapter_amp::parser {

// Appends the entries of a parsed thread to `store`, in the order of its ledger
// events or messages.
void append_thread_entries(const AmpThread& thread, const PricingMap& pricing,
                           meterly_adapter_common::CandidateMemo& candidates, meterly_core::EntryStore& store);
// The same entries as a list.
std::vector<LoadedEntry> thread_entries(const AmpThread& thread, const PricingMap& pricing);

}  // namespace meterly_adapter_amp::parser
