// Which files below the Codex home are rollouts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meterly_adapter_codex/detail/paths.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_codex::paths::rollout_files;
using meterly_adapter_common::Compression;

TEST(CodexPaths, RolloutFilesAndTheirStorage) {
    const std::vector<fs::path> found = {
        "/c/sessions/2026/02/23/rollout-2026-02-23T00-29-29-b.jsonl.zst",  // beside its plain twin: not read
        "/c/sessions/2026/02/23/rollout-2026-02-23T00-29-29-b.jsonl",
        "/c/sessions/2026/02/23/rollout-2026-02-23T00-29-29-a.jsonl.zst",  // alone: read
        "/c/sessions/rollout-2025-08-01T10-00-00-old.jsonl",               // the older flat layout
        "/c/sessions/2026/02/23/history.jsonl",
        "/c/sessions/2026/02/23/rollout-x.json",
        "/c/sessions/2026/02/23/rollout-x.jsonl.tmp",
        "/c/sessions/2026/02/23/rollout-x.zst",
        "/c/archived_sessions/rollout-2026-07-03T15-12-18-c.jsonl",
        "/c/archived_sessions/deeper/rollout-2026-07-03T15-12-18-d.jsonl",  // archives are flat
        "/c/sessions/2026/02/23/rollout-2026-02-23T00-29-29-b.jsonl",       // listed twice
    };
    // The second argument is the archive root, whose rollouts count only directly inside it, so
    // the deeper one is dropped.
    const auto files = rollout_files(found, "/c/archived_sessions");
    std::vector<std::string> got;
    for (const auto& file : files) {
        // Appends " (zstd)" where the result marks a file compressed, so the expectation checks
        // path and storage together.
        got.push_back(file.path.string() + (file.compression == Compression::zstd ? " (zstd)" : ""));
    }
    // The expected list is in ascending path order with each file once. The duplicate b, the .zst
    // beside its plain twin, and the names that are not rollout-*.jsonl or a lone
    // rollout-*.jsonl.zst are gone.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "/c/archived_sessions/rollout-2026-07-03T15-12-18-c.jsonl",
                       "/c/sessions/2026/02/23/rollout-2026-02-23T00-29-29-a.jsonl.zst (zstd)",
                       "/c/sessions/2026/02/23/rollout-2026-02-23T00-29-29-b.jsonl",
                       "/c/sessions/rollout-2025-08-01T10-00-00-old.jsonl",
                   }));
}

}  // namespace
