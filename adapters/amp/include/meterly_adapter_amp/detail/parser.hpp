#pragma once
// The parser's step from a parsed thread to its entries, for its tests.

#include <vector>

#include "meterly_adapter_amp/parser.hpp"

namespace meterly_adapter_amp::parser {

// The entries of a parsed thread, in the order of its ledger events or messages.
std::vector<LoadedEntry> thread_entries(const AmpThread& thread, const PricingMap& pricing,
                                        meterly_adapter_common::CandidateMemo& candidates);
std::vector<LoadedEntry> thread_entries(const AmpThread& thread, const PricingMap& pricing);

}  // namespace meterly_adapter_amp::parser
