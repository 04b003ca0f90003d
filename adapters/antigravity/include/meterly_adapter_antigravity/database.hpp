#pragma once
// The rows of one Antigravity conversation database: its conversation time
// ("trajectory_metadata_blob", optional), its generator calls ("gen_metadata",
// required) and its steps ("steps", optional), each row a protobuf blob decoded
// into its record (records.hpp).
//
// Nothing in a database is skipped: a query, a row or a blob that cannot be read
// fails the whole database with a message naming it.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meterly_adapter_antigravity/records.hpp"

namespace meterly_adapter_antigravity::parser {

template <class T>
using TextResult = std::expected<T, std::string>;

// The blobs of one database. Decoded records view into them, so they stay in
// place (a deque never moves its elements) as long as the records are used.
using Blobs = std::deque<std::string>;

// A row's "idx" with its record.
using IndexedGenerator = std::pair<std::int64_t, GeneratorMetadata>;
using IndexedStep = std::pair<std::int64_t, StepMetadata>;

struct ConversationRows {
    std::optional<TimestampMs> conversation_time;  // the first trajectory row's that has one
    std::vector<IndexedGenerator> generators;      // by idx
    std::vector<IndexedStep> steps;                // by idx, those with metadata
};

// The decoded rows of the database at `path`, their blobs kept in `blobs`; or
// the message of the first failure (opening, a schema question, a query, a
// step, a column or a blob that does not decode).
TextResult<ConversationRows> read_conversation(const std::filesystem::path& path, Blobs& blobs);

}  // namespace meterly_adapter_antigravity::parser
