#pragma once
// The Pi session file: a JSON-lines file whose first line may be a header
// ("type" "session": start time, the session it was forked from, named
// "parentSession", or "branchedFrom" in older headers), followed by
// one line per event. Events link to the event they follow ("id", "parentId"),
// so a file holds a tree of branches; assistant messages with "usage" are the
// model calls.
//
// A line that is not one JSON object, or whose object repeats a declared key, is
// skipped for the purpose it failed (usage, or the event tree); a header that
// does not read counts as no header.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_pi::parser {

using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// The label of the one store this reader reads.
inline constexpr std::string_view kStoreLabel = "pi";

// What a usage line recorded, as needed to recognise usage that a forked
// session repeats from its parent (its model is its entry's).
struct PiUsageRecord {
    double cost = 0.0;     // the settled cost
    std::string identity;  // entry_id_for_store of its entry, with the line's "timestamp" as written
    TimestampMs timestamp_ms = 0;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t total_tokens = 0;
    std::optional<std::string> id;

    bool operator==(const PiUsageRecord&) const = default;
};

// One event of the tree: a line that is not the header.
struct PiEntryLink {
    std::optional<std::string> id;
    std::optional<std::string> parent_id;
};

// The usage on the active branch of a file's event tree.
struct ReplayPath {
    enum class Kind {
        linear,   // no event tree: every record in file order
        path,     // the records on the branch from the root to the last event
        invalid,  // the tree cannot be trusted
    };
    Kind kind = Kind::linear;
    std::vector<std::size_t> records;  // indexes into usage_records, root first (Kind::path)

    bool operator==(const ReplayPath&) const = default;
};

struct PiSessionData {
    // Absent without a header; a header whose time is missing or unusable holds none.
    std::optional<std::optional<TimestampMs>> started_at;
    std::optional<std::string> parent_session;  // "parentSession", else "branchedFrom"
    bool parent_session_unusable = false;       // the parent's key present but not usable text
    std::string project;                        // carried for the de-duplication identity
    std::vector<PiUsageRecord> usage_records;
    std::vector<LoadedEntry> entries;  // entries[i] was made from usage_records[i]
    ReplayPath replay_path;

    // True when the header names the session this one was forked from and has a
    // usable start time: the files a load compares with their parent.
    bool names_parent() const { return started_at && *started_at && parent_session; }

    // How many leading records of `child` repeat the usage of `parent` (its active
    // branch) up to `limit`; none when either event tree is invalid.
    static std::optional<std::size_t> matching_replay_prefix(const PiSessionData& parent, const PiSessionData& child,
                                                             TimestampMs limit);
};

// Reads the session files of one load with one JSON parser and one memo of the
// candidate names of each model.
class SessionFileReader {
public:
    explicit SessionFileReader(const PricingMap& pricing) : pricing_(pricing) {}

    // Reads one session file; an error only when the file cannot be read.
    meterly_core::Result<PiSessionData> read(const std::filesystem::path& path);

private:
    const PricingMap& pricing_;
    meterly_adapter_common::jsonl::Parser parser_;
    meterly_adapter_common::CandidateMemo candidates_;
};

// Reads one session file with its event tree; an error only when the file cannot be read.
meterly_core::Result<PiSessionData> read_session_file_data(const std::filesystem::path& path,
                                                           const PricingMap& pricing);

// The de-duplication identity of an entry of `project`: the store label, the
// project, the usage identity (with `time_text`, its record's timestamp as
// written) and the cost. The message id is not part of it.
std::string entry_id_for_store(std::string_view store_label, std::string_view project, const LoadedEntry& entry,
                               std::string_view time_text);

}  // namespace meterly_adapter_pi::parser
