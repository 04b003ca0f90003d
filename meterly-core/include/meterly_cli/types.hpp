#pragma once
// The load options record handed to every adapter.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace meterly_cli::types {

// A user price for one model. The reader never fills one; carried for adapters
// that build their own catalog.
struct PricingOverride {
    std::optional<double> input_cost_per_token;
    std::optional<double> output_cost_per_token;
    std::optional<double> cache_creation_input_token_cost;
    std::optional<double> cache_read_input_token_cost;
};

// A named extra Pi session store. The reader never fills one.
struct NamedPiStore {
    std::string name;
    std::string path;
};

enum class CostMode { auto_, calculate, display };

struct SharedArgs {
    std::vector<NamedPiStore> pi_stores;
    std::map<std::string, PricingOverride> pricing_overrides;
    bool quiet = true;
    bool debug = false;
    bool offline = true;
    bool sequential_reads = true;
    CostMode cost_mode = CostMode::auto_;
};

}  // namespace meterly_cli::types
