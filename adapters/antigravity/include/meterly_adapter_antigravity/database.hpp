#pragma once
// The rows of one Antigravity conversation database: its conversation time
// ("trajectory_metadata_blob", optional), its generator calls ("gen_metadata",
// required) and its steps ("steps", optional), each row a protobuf blob decoded
// into its record (records.hpp).
//
// Nothing in a database is skipped: a query, a row or a blob that cannot be read
// fails the whole database with a message naming it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "meterly_adapter_antigravity/records.hpp"

namespace meterly_adapter_antigravity::parser {

template <class T>
using TextResult = std::expected<T, std::string>;

// Takes the rows of one database as they are read, in this order: the
// conversation time, the generators by idx, the steps (those with metadata) by
// idx. A record views into its row's blob, which SQLite holds only until the
// next row: it is valid during the call alone.
class ConversationRows {
public:
    virtual ~ConversationRows() = default;
    // The time of the first trajectory row that has one.
    virtual void conversation_time(std::optional<TimestampMs> time) = 0;
    virtual void generator(const GeneratorMetadata& generator) = 0;
    virtual void step(const StepMetadata& step) = 0;
};

// Reads the database at `path` into `rows`; or gives the message of the first
// failure (opening, a schema question, a query, a step, a column or a blob that
// does not decode), after which the rows handed over count for nothing.
TextResult<void> read_conversation(const std::filesystem::path& path, ConversationRows& rows);

}  // namespace meterly_adapter_antigravity::parser
