#pragma once
// One model call turned into a LoadedEntry, the same way for every source: the
// counts as recorded, the cost from a reported value or from the catalog under
// the source's candidate names, and the model named as unpriced when the
// catalog knows none of them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/entry_store.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_common {

using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;
using meterly_core::types::TokenUsage;

// How the catalog cost is found among the candidates.
enum class CostRule {
    first_known,            // the cost under the first candidate the catalog knows (maybe 0)
    first_positive,         // the first cost above 0, candidates tried in order
    first_positive_finite,  // the first finite cost above 0
};

// How a source prices its calls.
struct PricingRule {
    CostRule cost = CostRule::first_known;
    // A reported cost above 0 is the cost, and then no model is unpriced.
    bool reported_cost_wins = false;
    // first_known: how the candidate is found. Under find its cost is the
    // catalog's for the call's time; an exact lookup's prices apply as found.
    // A model is unpriced when this lookup finds no candidate.
    CandidateLookup lookup = CandidateLookup::find;
};

// One model call as a source read it. Its model and id are owned texts
// (Call), or borrowed ones (BorrowedCall) that only need to outlive the append.
template <class Text>
struct BasicCall {
    TokenCounts counts;  // as recorded (after the total adjustment)
    // The cache writes by lifetime, each priced at its own rate, when the source
    // records them; their sum is counts.cache_write.
    std::optional<meterly_core::types::CacheCreationSplit> cache_creation;
    // The usage priced; none: the counts with reasoning billed as output.
    std::optional<TokenUsage> pricing_usage;
    Text model;
    Text id;  // empty: none
    SharedText session;
    TimestampMs timestamp_ms = 0;
    std::optional<TimestampMs> pricing_time;  // the time prices are looked up at; none: undated
    std::optional<double> reported_cost;      // the agent's own cost, when it records one
};
using Call = BasicCall<std::string>;
using BorrowedCall = BasicCall<std::string_view>;

// The session text of calls read one after another: made once for each run of
// calls of the same session, which then share it, instead of once per call.
class SessionText {
public:
    const SharedText& of(std::string_view session) {
        if (last_.view() != session) last_ = SharedText(session);
        return last_;
    }

private:
    SharedText last_;
};

// What the entries of one load share: each model's candidate names, and the
// session text of consecutive calls.
struct EntryMemos {
    CandidateMemo candidates;
    SessionText sessions;
};

// The counts with reasoning added to the output (saturating): how every source
// bills reasoning.
TokenUsage billed_usage(const TokenCounts& counts);

// The entry of one call. `catalog` may be null (no catalog cost, nothing unpriced).
// The call is unpriced (cost origin none) when it has tokens, its cost is not
// above 0 and the catalog knows no candidate.
LoadedEntry build_entry(Call&& call, std::span<const std::string> candidates, const PricingMap* catalog,
                        const PricingRule& rule);

// The same entry appended to `store` straight from the borrowed texts, which
// the store copies (its session shared with call.session): nothing allocated
// per call.
void append_entry(const BorrowedCall& call, std::span<const std::string> candidates, const PricingMap* catalog,
                  const PricingRule& rule, meterly_core::EntryStore& store);

}  // namespace meterly_adapter_common
