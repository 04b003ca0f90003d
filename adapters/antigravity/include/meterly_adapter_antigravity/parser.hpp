#pragma once
// One Antigravity conversation database: its conversation time, its generator
// calls ("gen_metadata", required) and its steps ("steps", optional), each row a
// protobuf blob (records.hpp), turned into usage events (events.hpp).
//
// Nothing in a database is skipped: a query, a row or a blob that cannot be read
// fails the whole database with a message naming it, and the caller fails the
// whole source with that message.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meterly_adapter_antigravity/events.hpp"
#include "meterly_adapter_antigravity/records.hpp"
#include "meterly_adapter_common/sqlite.hpp"

namespace meterly_adapter_antigravity::parser {

template <class T>
using TextResult = std::expected<T, std::string>;

// The usage events of one database in creation order: the steps' (each usage,
// then its retries), then the generators'.
TextResult<std::vector<AntigravityUsageEvent>> parse_sqlite_file(const std::filesystem::path& path);

// Whether the database holds a table of that name; an error text when the
// schema cannot be asked.
TextResult<bool> table_exists(meterly_adapter_common::sqlite::Connection& connection, std::string_view table,
                              const std::filesystem::path& path);

// The file name without its last extension, or "unknown" when it is not UTF-8.
std::string session_id_of(const std::filesystem::path& path);

// Models of the rows of one database (all normalised).
using IndexedGenerator = std::pair<std::int64_t, GeneratorMetadata>;

// The model of the last generator that names one.
std::optional<std::string> default_model(const std::vector<IndexedGenerator>& generators);
// The step's own model, else the database's default.
std::optional<std::string> step_model(const StepMetadata& step, const std::optional<std::string>& default_model);
// The generator's own model (text, number, its usage's number), else `running`
// unchanged: the model of the nearest earlier generator that had one.
void advance_generator_model(const GeneratorMetadata& generator, std::optional<std::string>& running);

}  // namespace meterly_adapter_antigravity::parser
