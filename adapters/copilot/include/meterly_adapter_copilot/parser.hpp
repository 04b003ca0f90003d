#pragma once
// The two Copilot CLI log formats.
//
// Telemetry exports: one OpenTelemetry span or log record per line, with the
// generative-AI attributes. One model call may be reported by a chat span, an
// inference event, an agent-turn event and an invoke-agent span; within a file
// it counts once, through the record of the lowest of these classes.
//
// Session-state logs (session-state/<session>/events.jsonl): a session runs in
// segments, each opened by "session.start" or "session.resume" and closed by a
// "session.shutdown" event that carries totals per model. Releases up to 1.0.65
// start the counters again at every resume, so such a segment's block holds only
// its own usage; from 1.0.66 a resume carries on from the last block (its data
// then has a "sessionLimits" key), and the blocks are cumulative.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_copilot::parser {

using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;

// The common form of both sources.
struct CopilotUsageEntry {
    SharedText session;
    std::string model;
    std::string key;  // de-duplication key; the message id of the entry
    TimestampMs timestamp_ms = 0;
    std::uint64_t input = 0;  // cache reads and writes excluded
    std::uint64_t output = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t reasoning = 0;  // session-state only
    std::uint64_t remainder = 0;  // the reported total beyond the itemised counts
    std::uint64_t request_count = 0;
    // Session-state only: how often the counters restarted in the file up to this
    // snapshot. A restart is the first block after a resume by a release that
    // starts the counters again; the snapshots of one session, model and chain
    // are cumulative over one another.
    std::uint64_t chain = 0;
};

// Reads Copilot files with one JSON parser. A file that cannot be read is an
// error; lines that do not parse are skipped.
class FileReader {
public:
    // The kept candidates of a telemetry file, in record order.
    meterly_core::Result<std::vector<CopilotUsageEntry>> parse_otel_file(const std::filesystem::path& path);
    // One snapshot per model of every usable shutdown event, in file order, with
    // its chain. The session is the name of the file's directory.
    meterly_core::Result<std::vector<CopilotUsageEntry>> parse_session_state_file(const std::filesystem::path& path);

private:
    meterly_adapter_common::jsonl::Parser parser_;
    std::string arena_;  // texts of the file being read
};

// The entry of a telemetry entry or snapshot increment; the unitemised
// remainder is priced as output and reported as reasoning.
LoadedEntry to_loaded_entry(CopilotUsageEntry&& entry, const PricingMap& catalog);

}  // namespace meterly_adapter_copilot::parser
