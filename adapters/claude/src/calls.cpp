/*
 * Merges call lines into one call per message id: KeyIndex maps an id's key to the call's position
 * in calls_, the first line of an id becomes the call, and each later line may lower its time and
 * session or replace its counts and model.
 */
#include "meterly_adapter_claude/calls.hpp"

#include <utility>

namespace meterly_adapter_claude::calls {

bool gives_counts(const CallLine& kept, const CallLine& later) noexcept {
    // A larger output count wins outright, 412 over a placeholder 3; on equal counts the later
    // line wins unless only the kept one has a stop reason.
    if (later.counts.output != kept.counts.output) return later.counts.output > kept.counts.output;
    return later.stopped || !kept.stopped;
}

void CallTable::add(CallLine&& line) {
    const auto item = static_cast<std::uint32_t>(calls_.size());
    const auto same = [&](std::uint32_t earlier) { return calls_[earlier].message_id == line.message_id; };
    // same compares full ids, so two ids sharing a key stay separate calls; item is the slot a new
    // id takes.
    const auto found = index_.find_or_insert(meterly_core::text_key(line.message_id), item, same);
    if (!found) {
        calls_.push_back(std::move(line));
        return;
    }
    CallLine& call = calls_[*found];
    // The earliest time and its session stay with the call whichever line gives the counts.
    if (line.timestamp_ms < call.timestamp_ms) {
        call.timestamp_ms = line.timestamp_ms;
        call.session = std::move(line.session);
    }
    if (gives_counts(call, line)) {
        call.model = std::move(line.model);
        call.counts = line.counts;
        call.one_hour_writes = line.one_hour_writes;
        call.stopped = line.stopped;
    }
}

std::vector<CallLine> CallTable::take() {
    // The index holds positions into calls_, so it is reset along with it.
    index_ = meterly_core::KeyIndex();
    return std::exchange(calls_, {});
}

}  // namespace meterly_adapter_claude::calls
