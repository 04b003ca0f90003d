// Pi: ~/.pi/agent/sessions/--home-dev-<project>--/<time>_<uuid>.jsonl, event trees
// (event_tree.hpp); one session in five has a fork that replays its usage first.

#include "generators.hpp"

#include "event_tree.hpp"

namespace vela_bench::corpus {

Totals make_pi(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProjects[] = {"web-shop", "api-gateway", "ml-pipeline", "infra", "cli-tool"};
    const ModelMix models{kTreeKnown, kTreeUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string project = std::string(rng.pick(kProjects)) + "-" + std::to_string(rng.below(6));
        const std::string cwd = "/home/dev/" + project;
        const fs::path directory = fs::path(".pi") / "agent" / "sessions" / ("--home-dev-" + project + "--");
        const std::int64_t start = session_start(rng);
        const std::string_view model = models.pick(rng);
        EventTreeSession session(rng, pools, start, model);
        std::string bytes;
        session.header(bytes, cwd);
        std::vector<std::string> usage_lines;
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes, shape);
        session.write(bytes, target, totals, &usage_lines);
        const std::string name = pi_file_time(start) + "_" + session.id() + ".jsonl";
        sink(directory / name, bytes);
        ++totals.files;
        totals.bytes += bytes.size();

        // One session in five is forked after its end: the fork repeats its parent's usage
        // (which the reader removes), then goes on by itself.
        if (!rng.chance(200) || totals.bytes >= budget) continue;
        const std::int64_t fork_start = session.now_ms() + 60'000;
        EventTreeSession fork(rng, pools, fork_start, model);
        std::string forked;
        fork.header(forked, cwd, name);  // named relative to the fork's own directory
        fork.replay(forked, usage_lines);
        const std::uint64_t more =
            std::min<std::uint64_t>(forked.size() + rng.spread(4096, 1 << 20), budget - totals.bytes + forked.size());
        fork.write(forked, more, totals, nullptr);
        sink(directory / (pi_file_time(fork_start) + "_" + fork.id() + ".jsonl"), forked);
        ++totals.files;
        totals.bytes += forked.size();
    }
    return totals;
}

}  // namespace vela_bench::corpus
