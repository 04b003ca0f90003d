#include "meterly_adapter_codex/lineage.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace meterly_adapter_codex::lineage {

namespace {

using parser::Rollout;
using parser::Usage;

// Threads joined by the links between them.
class Threads {
public:
    std::size_t node(std::string_view thread) {
        const auto [at, added] = nodes_.try_emplace(std::string(thread), parent_.size());
        if (added) parent_.push_back(parent_.size());
        return at->second;
    }
    std::size_t root(std::size_t n) {
        while (parent_[n] != n) n = parent_[n] = parent_[parent_[n]];
        return n;
    }
    void join(std::size_t a, std::size_t b) {
        a = root(a);
        b = root(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::unordered_map<std::string, std::size_t> nodes_;
    std::vector<std::size_t> parent_;
};

// Writes the six counts, each followed by a comma but the last, followed by
// `after`. At most 6 * 21 bytes.
char* write_usage(char* out, char* end, const Usage& usage, char after) {
    for (const std::uint64_t count :
         {usage.input, usage.cached, usage.cache_write, usage.output, usage.reasoning, usage.total}) {
        out = std::to_chars(out, end, count).ptr;
        *out++ = ',';
    }
    out[-1] = after;
    return out;
}

}  // namespace

// Written into one buffer: the id of every call in every file is made to tell
// the copies, and a std::to_string and an append per count took a tenth of the
// reader's instructions over a corpus of large rollouts (callgrind).
std::string call_id(const parser::TokenCount& call) {
    char buffer[12 * 21];
    char* const end = buffer + sizeof buffer;
    char* out = write_usage(buffer, end, call.total, '/');
    out = write_usage(out, end, call.last, ',');
    return std::string(buffer, out - 1);
}

std::vector<CountedCall> counted_calls(const std::vector<Rollout>& rollouts) {
    Threads threads;
    std::vector<std::size_t> own(rollouts.size());
    for (std::size_t i = 0; i < rollouts.size(); ++i) {
        own[i] = threads.node(rollouts[i].thread);
        for (const std::string& link : rollouts[i].links) threads.join(own[i], threads.node(link));
    }
    std::vector<std::size_t> lineage(rollouts.size());
    for (std::size_t i = 0; i < rollouts.size(); ++i) lineage[i] = threads.root(own[i]);

    std::vector<std::size_t> order(rollouts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (lineage[a] != lineage[b]) return lineage[a] < lineage[b];
        const auto& sa = rollouts[a].started;
        const auto& sb = rollouts[b].started;
        if (sa.has_value() != sb.has_value()) return sa.has_value();
        return sa && *sa < *sb;
    });

    // Each id is written once, into the call that keeps it: `seen` holds views
    // of the ids of `counted`, which never grows beyond what is reserved.
    std::vector<CountedCall> counted;
    std::size_t calls = 0;
    for (const Rollout& rollout : rollouts) calls += rollout.calls.size();
    counted.reserve(calls);
    std::unordered_set<std::string_view> seen;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        if (k > 0 && lineage[order[k - 1]] != lineage[i]) seen.clear();
        for (const parser::TokenCount& call : rollouts[i].calls) {
            counted.push_back({&rollouts[i], &call, call_id(call)});
            if (!seen.insert(counted.back().id).second) counted.pop_back();
        }
    }
    return counted;
}

}  // namespace meterly_adapter_codex::lineage
